// Scene radius and camera fitting, declared in scene_framing.h.
#include "app/scene_framing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/camera_math.h"
#include "ply_loader.h"

namespace qorm {

float scene_radius(const brisa::Gaussians& splats) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::array<float, 3> lo{kInf, kInf, kInf};
  std::array<float, 3> hi{-kInf, -kInf, -kInf};
  for (const brisa::Gaussian& g : splats)
    for (int axis = 0; axis < 3; ++axis) {
      float v = g.position[axis];
      if (std::isnan(v)) continue;
      lo[axis] = std::min(lo[axis], v);
      hi[axis] = std::max(hi[axis], v);
    }
  bool any = false;
  Vec3 extent;
  float* e[3] = {&extent.x, &extent.y, &extent.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (lo[axis] > hi[axis]) continue;  // no number on this axis
    any = true;
    *e[axis] = hi[axis] - lo[axis];
  }
  if (!any) return 1.0f;
  return std::max(0.5f * length(extent), 0.1f);
}

CameraState fit_camera(const PlyMetadata& metadata, float radius) {
  CameraState camera;
  const auto& ext = metadata.extrinsic;  // row-major: value k is row k / 4, column k % 4
  for (int col = 0; col < 4; ++col) {
    camera.view[col * 4 + 0] = ext[0 * 4 + col];
    camera.view[col * 4 + 1] = -ext[1 * 4 + col];
    camera.view[col * 4 + 2] = -ext[2 * 4 + col];
    camera.view[col * 4 + 3] = ext[3 * 4 + col];
  }
  float width = static_cast<float>(metadata.image_size[0]);
  float height = static_cast<float>(metadata.image_size[1]);
  float fy = metadata.intrinsic[4];
  camera.fov_y = 2.0f * std::atan(height / (2.0f * fy));
  camera.aspect = width / height;
  camera.z_far = std::max(20.0f * radius, 100.0f);
  camera.z_near = 0.0001f * camera.z_far;
  return camera;
}

}  // namespace qorm
