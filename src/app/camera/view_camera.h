// The application camera as the GPU bridge takes it.
#pragma once
#include "app/camera/camera_state.h"
#include "gpu_renderer/camera_record.h"

namespace qorm {

// The view and lens of `camera`; its aspect is not handed over (the bridge
// takes it from the viewport's size).
inline ViewCamera view_camera(const CameraState& camera) {
  return ViewCamera{camera.view, camera.fov_y, camera.z_near, camera.z_far};
}

}  // namespace qorm
