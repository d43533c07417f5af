// Small vector and matrix helpers for the camera, and the quantities every
// navigation derives from a CameraState: eye, axes, pivot distance, look-at,
// translation and the yaw/pitch rotations. Matrices are column-major float[16].
#pragma once
#include <array>
#include <cmath>

#include "app/camera/camera_state.h"

namespace qorm {

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }

using Mat4 = std::array<float, 16>;  // column-major: element (row r, column c) is m[c * 4 + r]

inline constexpr Mat4 kIdentity4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a × b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
// General 4×4 inverse by cofactors. Returns false (and leaves `out` alone)
// when the determinant is zero or not finite.
bool mat4_inverse(const Mat4& m, Mat4& out);
// The translation matrix T(a).
Mat4 mat4_translation(Vec3 a);

// Camera position in world space: the translation column of the general
// inverse of `view`. A singular view (only possible from degenerate file
// data) has no position; the origin is returned then.
Vec3 camera_eye(const CameraState& camera);
// Camera axes in world space: rows 0, 1 and 2 of the view's upper 3×3 block
// (right, up, back); forward = -back. Not renormalised.
Vec3 camera_right(const CameraState& camera);
Vec3 camera_up(const CameraState& camera);
Vec3 camera_forward(const CameraState& camera);
// max(|eye|, 0.1): the orbit pivot's distance and the step scale of pan,
// zoom and box zoom. A non-finite eye length also gives 0.1.
float pivot_distance(const CameraState& camera);

// World-to-camera matrix from an eye, a view direction (any length) and an
// up hint: s = normalize(f × u0), u = s × f; rows (s, -s·e), (u, -u·e),
// (-f, f·e), (0, 0, 0, 1). Returns false (and leaves `out` alone) when the
// direction is zero or parallel to the hint, so no NaN reaches the camera.
bool look_at(Vec3 eye, Vec3 direction, Vec3 up_hint, Mat4& out);

// Moves the eye by `a` keeping the orientation: view ← view × T(-a).
void translate_camera(CameraState& camera, Vec3 a);

// Rotation of v by `angle` radians about the unit axis `axis`, right-handed.
Vec3 rotate_about(Vec3 v, Vec3 axis, float angle);
// yaw(α): about world +Y (positive α carries +Z towards +X).
Vec3 yaw(float alpha, Vec3 v);
// q = yaw(α) ∘ pitch(β): first the pitch by β about the (normalised) camera
// right axis, then the yaw by α about world +Y.
Vec3 yaw_pitch(float alpha, float beta, Vec3 right, Vec3 v);

}  // namespace qorm
