// The camera half of the GPU bridge: the camera as plain values, the
// perspective projection, the viewport-size rule and the GPU camera record
// built from them. Pure functions, shared by the paint callback and the
// headless renderer.
#pragma once
#include <array>
#include <numbers>

#include "brisa/gpu/camera_record.h"

namespace qorm {

// What the record needs of a camera; the application copies it from its own.
// Default: eye (0, 0, -3) looking at the origin, 60 degrees high.
struct ViewCamera {
  std::array<float, 16> view{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -3, 1};  // world to camera, column-major
  float fov_y = std::numbers::pi_v<float> / 3.0f;                                  // vertical field of view, radians
  float z_near = 0.01f;
  float z_far = 1000.0f;
};

// Right-handed perspective looking down -Z, depth 0 at `z_near` and 1 at
// `z_far`, column-major: columns (w,0,0,0), (0,h,0,0), (0,0,r,-1),
// (0,0,r*z_near,0) with h = cot(fov_y/2), w = h/aspect, r = z_far/(z_near-z_far).
std::array<float, 16> perspective(float fov_y, float aspect, float z_near, float z_far);

// One viewport extent as the shaders get it: max(v, 1) truncated to a whole
// number the way an unsigned 32-bit conversion saturates (NaN gives 1,
// anything at or above 2^32 gives 4294967295), back as a float.
// E.g. 812.7 -> 812, 0 -> 1, -3 -> 1.
float viewport_extent(float logical);

// The record for a viewport of width x height logical units: view as the
// camera holds it, projection from its fov_y, z_near, z_far and aspect
// W / H, size (W, H), zero padding, where W and H are the viewport_extent()
// of width and height.
brisa::CameraRecord camera_record(const ViewCamera& camera, float width, float height);

// The first record of a new scene: a 1280 x 720 viewport, aspect 16:9.
brisa::CameraRecord initial_camera_record(const ViewCamera& camera);

}  // namespace qorm
