// Projection and camera record of the GPU bridge.
#include "gpu_renderer/camera_record.h"

#include <cmath>
#include <cstdint>

namespace qorm {

std::array<float, 16> perspective(float fov_y, float aspect, float z_near, float z_far) {
  const float h = std::cos(fov_y / 2.0f) / std::sin(fov_y / 2.0f);
  const float w = h / aspect;
  const float r = z_far / (z_near - z_far);
  return {w, 0, 0, 0,  //
          0, h, 0, 0,  //
          0, 0, r, -1,  //
          0, 0, r * z_near, 0};
}

float viewport_extent(float logical) {
  const float v = std::fmax(logical, 1.0f);  // fmax: NaN gives 1
  std::uint32_t whole;
  if (!(v >= 0.0f))
    whole = 0;
  else if (v >= 4294967296.0f)
    whole = UINT32_MAX;
  else
    whole = static_cast<std::uint32_t>(v);
  return static_cast<float>(whole);
}

brisa::CameraRecord camera_record(const ViewCamera& camera, float width, float height) {
  const float w = viewport_extent(width);
  const float h = viewport_extent(height);
  brisa::CameraRecord record{};
  record.view = camera.view;
  record.proj = perspective(camera.fov_y, w / h, camera.z_near, camera.z_far);
  record.size = {w, h};
  record.padding = {0.0f, 0.0f};
  return record;
}

brisa::CameraRecord initial_camera_record(const ViewCamera& camera) {
  brisa::CameraRecord record{};
  record.view = camera.view;
  record.proj = perspective(camera.fov_y, 16.0f / 9.0f, camera.z_near, camera.z_far);
  record.size = {1280.0f, 720.0f};
  return record;
}

}  // namespace qorm
