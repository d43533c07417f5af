// First-person navigation (mode Fps, shown as "WASD"): mouse capture and
// release, look with the captured mouse, and flight on W A S D Space Ctrl
// with Shift for three times the speed.
#pragma once
#include "app/camera/camera_state.h"
#include "app/navigation/nav_input.h"

namespace qorm {

struct MainApp;

// Turns the view in place: q = yaw(+dx·a) ∘ pitch(−dy·a) with
// a = sensitivity × 0.001 rad per unit of motion, applied to forward and up.
// Positive dx turns left, positive dy tilts down; pitch is not limited. The
// eye does not move.
void look(CameraState& camera, float dx, float dy, float sensitivity);
// Moves the eye by step × (forward·F + right·R + up·U) along the camera's
// own axes; the orientation is unchanged.
void fly(CameraState& camera, float forward, float right, float up, float step);

// One frame of the first-person handling (no scroll zoom): Esc releases a
// captured mouse and ends the frame's handling; a primary click captures it;
// while captured the motion looks and no pointer icon is shown; held keys
// fly, captured or not. Window requests are appended to `out` in order.
void fps_mode_step(MainApp& app, const NavInput& input, NavOutput& out);

}  // namespace qorm
