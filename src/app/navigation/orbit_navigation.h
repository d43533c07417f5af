// Orbit-style navigation (mode Blender): orbit about a pivot in front of the
// camera, pan, scroll zoom, box zoom, and the per-frame orbit handling with
// the box-zoom arming and completion.
#pragma once
#include "app/camera/camera_state.h"
#include "app/navigation/nav_input.h"

namespace qorm {

struct MainApp;

// Swings the eye about the pivot (eye + pivot_distance × forward):
// yaw(−0.005·dx) ∘ pitch(−0.005·dy), then looks back at the pivot. dx, dy in
// points. Pitch is not limited. Only `view` changes.
void orbit(CameraState& camera, float dx, float dy);
// Slides the camera so the scene follows the pointer: eye moves by
// (−dx·right + dy·up) × 0.002 × pivot_distance. dx, dy already multiplied
// by the pan speed.
void pan(CameraState& camera, float dx, float dy);
// Moves the eye s × pivot_distance × 0.001 along forward; nothing for 0 or NaN.
void scroll_zoom(CameraState& camera, float s);
// Centres the camera on a box given in viewport-normalised coordinates
// (0..1, y down; x0 ≤ x1, y0 ≤ y1) without turning it, and scales fov_y by
// the box's larger side, clamped to 0.05..2.5.
void box_zoom(CameraState& camera, float x0, float y0, float x1, float y1);

// One frame of the orbit-mode handling: Shift+B arms the box; an armed box
// completes at the first button release that leaves the primary button up;
// otherwise a middle or primary drag orbits (Shift: pans). No scroll zoom.
void orbit_mode_step(MainApp& app, const NavInput& input);

}  // namespace qorm
