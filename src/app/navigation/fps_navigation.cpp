// Look, fly and the first-person frame handling.
#include "app/navigation/fps_navigation.h"

#include "app/camera/camera_math.h"
#include "app/main_app.h"

namespace qorm {

void look(CameraState& camera, float dx, float dy, float sensitivity) {
  float a = sensitivity * 0.001f;
  Vec3 right = camera_right(camera);
  Vec3 forward = yaw_pitch(dx * a, -dy * a, right, camera_forward(camera));
  Vec3 up = yaw_pitch(dx * a, -dy * a, right, camera_up(camera));
  look_at(camera_eye(camera), forward, up, camera.view);
}

void fly(CameraState& camera, float forward, float right, float up, float step) {
  Vec3 a = (camera_forward(camera) * forward + camera_right(camera) * right + camera_up(camera) * up) * step;
  translate_camera(camera, a);
}

void fps_mode_step(MainApp& app, const NavInput& input, NavOutput& out) {
  if (input.key_esc_pressed && app.mouse_captured) {
    app.mouse_captured = false;
    out.push(WindowRequest::CursorGrabNone);
    out.push(WindowRequest::CursorVisible);
    return;
  }
  if (input.primary_clicked && !app.mouse_captured) {
    app.mouse_captured = true;
    out.push(WindowRequest::CursorGrabLocked);
    out.push(WindowRequest::CursorHidden);
  }
  if (app.mouse_captured) {
    std::array<float, 2> motion = input.raw_motion ? *input.raw_motion : input.pointer_delta;
    if (motion[0] != 0 || motion[1] != 0) look(app.camera, motion[0], motion[1], app.fps_sensitivity);
    out.push(WindowRequest::NoPointerIcon);
  }
  float forward = (input.key_w ? 1.0f : 0.0f) - (input.key_s ? 1.0f : 0.0f);
  float right = (input.key_d ? 1.0f : 0.0f) - (input.key_a ? 1.0f : 0.0f);
  float up = (input.key_space ? 1.0f : 0.0f) - (input.ctrl ? 1.0f : 0.0f);
  if (forward == 0 && right == 0 && up == 0) return;
  fly(app.camera, forward, right, up, app.fps_speed * (input.shift ? 3.0f : 1.0f));
}

}  // namespace qorm
