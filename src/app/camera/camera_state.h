// The application camera: the whole position and orientation lives in the
// view matrix; everything else (eye, axes, pivot distance) is derived from it.
#pragma once
#include <array>
#include <numbers>

namespace qorm {

struct CameraState {
  // World-to-camera matrix, column-major, right-handed; the camera looks
  // along -Z with +Y up. Default: eye (0, 0, -3) looking at the origin.
  std::array<float, 16> view{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -3, 1};
  float fov_y = std::numbers::pi_v<float> / 3.0f;  // vertical field of view, radians
  float aspect = 16.0f / 9.0f;                     // viewport width / height
  float z_near = 0.01f;
  float z_far = 1000.0f;
};

enum class NavMode { Blender, Fps };

}  // namespace qorm
