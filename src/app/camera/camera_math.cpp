// Vector, matrix and camera-axis helpers declared in camera_math.h.
#include "app/camera/camera_math.h"

#include <algorithm>

namespace qorm {

namespace {

float at(const Mat4& m, int row, int col) { return m[col * 4 + row]; }

Vec3 row3(const Mat4& m, int row) { return {at(m, row, 0), at(m, row, 1), at(m, row, 2)}; }

// Determinant of the 3×3 minor of m that leaves out row `skip_row` and column
// `skip_col`.
double minor3(const Mat4& m, int skip_row, int skip_col) {
  double a[3][3];
  for (int r = 0, i = 0; r < 4; ++r) {
    if (r == skip_row) continue;
    for (int c = 0, j = 0; c < 4; ++c) {
      if (c == skip_col) continue;
      a[i][j++] = at(m, r, c);
    }
    ++i;
  }
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

}  // namespace

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += at(a, r, k) * at(b, k, c);
      out[c * 4 + r] = sum;
    }
  return out;
}

bool mat4_inverse(const Mat4& m, Mat4& out) {
  // Adjugate over determinant, in double so nearly singular views keep their
  // digits.
  double cof[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) cof[r][c] = (((r + c) & 1) ? -1.0 : 1.0) * minor3(m, r, c);
  double det = 0;
  for (int c = 0; c < 4; ++c) det += at(m, 0, c) * cof[0][c];
  if (det == 0.0 || !std::isfinite(det)) return false;
  Mat4 inv;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) inv[c * 4 + r] = static_cast<float>(cof[c][r] / det);  // transpose of cofactors
  out = inv;
  return true;
}

Mat4 mat4_translation(Vec3 a) {
  Mat4 t = kIdentity4;
  t[12] = a.x;
  t[13] = a.y;
  t[14] = a.z;
  return t;
}

Vec3 camera_eye(const CameraState& camera) {
  Mat4 inv;
  if (!mat4_inverse(camera.view, inv)) return {};
  return {inv[12], inv[13], inv[14]};
}

Vec3 camera_right(const CameraState& camera) { return row3(camera.view, 0); }
Vec3 camera_up(const CameraState& camera) { return row3(camera.view, 1); }
Vec3 camera_forward(const CameraState& camera) { return -row3(camera.view, 2); }

float pivot_distance(const CameraState& camera) {
  // fmax drops a NaN operand, so a broken eye still gives the floor.
  return std::fmax(length(camera_eye(camera)), 0.1f);
}

bool look_at(Vec3 eye, Vec3 direction, Vec3 up_hint, Mat4& out) {
  float flen = length(direction);
  if (!(flen > 0) || !std::isfinite(flen)) return false;
  Vec3 f = direction * (1.0f / flen);
  Vec3 side = cross(f, up_hint);
  float slen = length(side);
  if (!(slen > 0) || !std::isfinite(slen)) return false;
  Vec3 s = side * (1.0f / slen);
  Vec3 u = cross(s, f);
  out = {s.x, u.x, -f.x, 0,  //
         s.y, u.y, -f.y, 0,  //
         s.z, u.z, -f.z, 0,  //
         -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
  return true;
}

void translate_camera(CameraState& camera, Vec3 a) {
  camera.view = mat4_mul(camera.view, mat4_translation(-a));
}

Vec3 rotate_about(Vec3 v, Vec3 axis, float angle) {
  // Rodrigues: v cosθ + (k × v) sinθ + k (k·v)(1 − cosθ).
  float c = std::cos(angle), s = std::sin(angle);
  return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

Vec3 yaw(float alpha, Vec3 v) { return rotate_about(v, {0, 1, 0}, alpha); }

Vec3 yaw_pitch(float alpha, float beta, Vec3 right, Vec3 v) {
  float len = length(right);
  Vec3 pitched = (len > 0 && std::isfinite(len)) ? rotate_about(v, right * (1.0f / len), beta) : v;
  return yaw(alpha, pitched);
}

}  // namespace qorm
