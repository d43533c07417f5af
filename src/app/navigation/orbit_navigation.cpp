// Orbit, pan, scroll and box zoom, and the orbit-mode frame handling.
#include "app/navigation/orbit_navigation.h"

#include <algorithm>
#include <cmath>

#include "app/camera/camera_math.h"
#include "app/main_app.h"

namespace qorm {

void orbit(CameraState& camera, float dx, float dy) {
  Vec3 eye = camera_eye(camera);
  Vec3 forward = camera_forward(camera);
  Vec3 pivot = eye + forward * pivot_distance(camera);
  Vec3 right = camera_right(camera);
  float alpha = -0.005f * dx, beta = -0.005f * dy;
  Vec3 new_eye = pivot + yaw_pitch(alpha, beta, right, eye - pivot);
  Vec3 new_up = yaw_pitch(alpha, beta, right, camera_up(camera));
  look_at(new_eye, pivot - new_eye, new_up, camera.view);
}

void pan(CameraState& camera, float dx, float dy) {
  float step = 0.002f * pivot_distance(camera);
  translate_camera(camera, camera_right(camera) * (-dx * step) + camera_up(camera) * (dy * step));
}

void scroll_zoom(CameraState& camera, float s) {
  if (s == 0 || std::isnan(s)) return;
  float k = s * pivot_distance(camera) * 0.001f;
  translate_camera(camera, camera_forward(camera) * k);
}

void box_zoom(CameraState& camera, float x0, float y0, float x1, float y1) {
  float t = std::tan(camera.fov_y / 2);
  float kx = (x0 + x1 - 1) * t * camera.aspect;
  float ky = (1 - (y0 + y1)) * t;
  Vec3 right = camera_right(camera), up = camera_up(camera);
  Vec3 eye = camera_eye(camera) + (right * kx + up * ky) * pivot_distance(camera);
  look_at(eye, camera_forward(camera), up, camera.view);
  float w = std::max(x1 - x0, 0.01f), h = std::max(y1 - y0, 0.01f);
  camera.fov_y = std::clamp(camera.fov_y * std::max(w, h), 0.05f, 2.5f);
}

namespace {

// Pointer position relative to the viewport, clamped to 0..1 per axis. A
// viewport without area gives NaN or a pinned edge, which the size test of
// the caller then rejects.
std::array<float, 2> normalised(const std::array<float, 2>& p, const ViewportRect& vp) {
  return {std::clamp((p[0] - vp.left) / vp.width, 0.0f, 1.0f),
          std::clamp((p[1] - vp.top) / vp.height, 0.0f, 1.0f)};
}

void drag(MainApp& app, const NavInput& input) {
  float dx = input.pointer_delta[0], dy = input.pointer_delta[1];
  if (input.shift)
    pan(app.camera, dx * app.pan_speed, dy * app.pan_speed);
  else
    orbit(app.camera, dx, dy);
}

}  // namespace

void orbit_mode_step(MainApp& app, const NavInput& input) {
  if (input.shift && input.key_b_pressed) {
    app.box_active = true;
    if (input.pointer) app.box_start = app.box_end = *input.pointer;
  }
  if (app.box_active) {
    if (input.pointer) app.box_end = *input.pointer;
    if (!input.any_button_released || input.primary_down) return;
    auto a = normalised(app.box_start, input.viewport);
    auto b = normalised(app.box_end, input.viewport);
    if (std::abs(b[0] - a[0]) > 0.01f && std::abs(b[1] - a[1]) > 0.01f)
      box_zoom(app.camera, std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
               std::max(a[1], b[1]));
    app.box_active = false;
    return;
  }
  if (!input.dragging) return;
  // Both buttons held: both steps run, so the movement counts twice.
  if (input.middle_down) drag(app, input);
  if (input.primary_down) drag(app, input);
}

}  // namespace qorm
