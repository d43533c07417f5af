// Orbit, pan, scroll zoom and box zoom on the camera, and the orbit-mode
// frame handling with box-zoom arming and completion.
#include <cmath>
#include <numbers>

#include "app/main_app.h"
#include "app/navigation/orbit_navigation.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

using test::camera_at;
using test::near;
using test::normalized;

// Tests the orbit-mode camera moves first on a bare camera, then through orbit_mode_step with
// pointer, buttons and viewport. Most expected positions use an eye 5 units from the origin
// looking at it, which keeps the arithmetic short. The box zoom spans several frames: Shift+B
// stores both corners in the app, later frames move the end corner, and a release either zooms or
// drops the box. While it is armed, dragging must not move the camera.
struct OrbitCase {
  const char* name;
  Vec3 eye, direction;
  float dx, dy;
  Vec3 expected_eye;
};

TEST(Orbit, MovesTheEyeAboutThePivotAndLooksBackAtIt) {
  const float kTol = 1e-3f;
  const OrbitCase cases[] = {
      {"drag right at (0,0,5)", {0, 0, 5}, {0, 0, -1}, 100, 0, {-2.397f, 0, 4.388f}},
      {"drag down at (0,0,5)", {0, 0, 5}, {0, 0, -1}, 0, 100, {0, 2.397f, 4.388f}},
      {"drag right off-centre", {3, 0, 5}, {0, 0, -1}, 100, 0, {0.2045f, 0, 4.2862f}},
      {"no movement", {1, 2, 3}, {-1, -2, -3}, 0, 0, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = camera_at(c.eye, c.direction);
    // The pivot lies ahead of the eye at the eye's distance from the origin, so it is the origin
    // only when the camera looks there. From (3, 0, 5) looking along -Z the distance is 5.831 and
    // the pivot is (3, 0, -0.831).
    Vec3 pivot = c.eye + normalized(c.direction) * length(c.eye);
    float fov = cam.fov_y;
    // A point of drag turns 0.005 radians, so 100 points give 0.5: from (0, 0, 5) the eye moves to
    // -5 * 0.479 = -2.397 and 5 * 0.878 = 4.388.
    orbit(cam, c.dx, c.dy);
    Vec3 eye = camera_eye(cam);
    EXPECT_TRUE(near(eye, c.expected_eye, kTol));
    EXPECT_TRUE(near(camera_forward(cam), normalized(pivot - eye), kTol));
    EXPECT_EQ(cam.fov_y, fov);
  }
}

TEST(Orbit, DraggingDownFourHundredPointsEndsUpsideDown) {
  CameraState cam = camera_at({0, 0, 5}, {0, 0, -1});
  // 400 points make 2 radians, past the vertical, where the cosine is negative. The turn is not
  // clamped at the pole, and the distance to the pivot must survive it.
  orbit(cam, 0, 400);
  EXPECT_LT(camera_up(cam).y, 0.0f);
  EXPECT_NEAR(length(camera_eye(cam)), 5.0f, 1e-4f);
}

TEST(Pan, MovesAgainstTheDragScaledByPivotDistance) {
  struct Case {
    const char* name;
    float dx, dy;  // already multiplied by the pan speed
    Vec3 expected_eye;
  } const cases[] = {
      {"100/3 points right at pan speed 3", 100.0f / 3 * 3, 0, {-1, 0, 5}},
      {"down moves up", 0, 50, {0, 0.5f, 5}},
      {"diagonal", -20, -30, {0.2f, -0.3f, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = camera_at({0, 0, 5}, {0, 0, -1});
    // The shift is 0.002 times the pivot distance per unit, here 0.01, so 100 units move the eye
    // by 1. It goes left for a drag to the right, which makes the scene follow the pointer.
    pan(cam, c.dx, c.dy);
    EXPECT_TRUE(near(camera_eye(cam), c.expected_eye, 1e-5f));
    EXPECT_TRUE(near(camera_forward(cam), {0, 0, -1}, 1e-6f));
  }
}

TEST(ScrollZoom, MovesAlongForwardByScrollTimesDistance) {
  struct Case {
    const char* name;
    Vec3 eye;
    float s;
    Vec3 expected_eye;
    // The tolerance follows the size of the move: the step near the origin is only 0.0001, and the
    // two cases that do nothing must leave the eye exactly in place.
    float tol;
  } const cases[] = {
      {"scroll up moves forward", {0, 0, 5}, 100, {0, 0, 4.5f}, 1e-5f},
      {"scroll down moves back", {0, 0, 5}, -200, {0, 0, 6}, 1e-5f},
      {"near the origin the factor is 0.1 x 0.001", {0, 0, 0.01f}, 1, {0, 0, 0.0099f}, 1e-7f},
      {"zero does nothing", {0, 0, 5}, 0, {0, 0, 5}, 0},
      {"NaN does nothing", {0, 0, 5}, NAN, {0, 0, 5}, 0},
      {"passes the origin", {0, 0, 0.05f}, 1000, {0, 0, -0.05f}, 1e-6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = camera_at(c.eye, {0, 0, -1});
    // The distance used is at least 0.1, so zooming never stalls near the origin. From 0.05, a
    // scroll of 1000 moves 1000 * 0.1 * 0.001 = 0.1 and ends at -0.05 on the far side.
    scroll_zoom(cam, c.s);
    EXPECT_TRUE(near(camera_eye(cam), c.expected_eye, c.tol));
  }
}

TEST(BoxZoom, CentresOnTheBoxAndScalesTheFieldOfView) {
  struct Case {
    const char* name;
    float fov, aspect;
    // Corners are fractions of the viewport with y running down, so a box in the lower half moves
    // the eye towards negative y.
    float x0, y0, x1, y1;
    Vec3 expected_eye;
    float expected_fov;
  } const cases[] = {
      {"centred half box halves fov", 1.0471976f, 16.0f / 9, 0.25f, 0.25f, 0.75f, 0.75f, {0, 0, 5}, 0.5235988f},
      {"lower-right quarter", 1, 1.5f, 0.5f, 0.5f, 1, 1, {2.0486f, -1.3658f, 5}, 0.5f},
      {"whole viewport keeps fov", 1.2f, 1, 0, 0, 1, 1, {0, 0, 5}, 1.2f},
      {"tiny box clamps to 0.05", 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, {0, 0, 5}, 0.05f},
      {"wide fov clamps to 2.5", 3, 1, 0, 0, 1, 1, {0, 0, 5}, 2.5f},
      {"larger side wins", 1, 1, 0.4f, 0.45f, 0.6f, 0.55f, {0, 0, 5}, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = camera_at({0, 0, 5}, {0, 0, -1});
    cam.fov_y = c.fov;
    cam.aspect = c.aspect;
    // For the lower-right quarter the box centre is halfway from the middle to the edge: x is 0.5
    // * tan(0.5) * 1.5 * 5 = 2.0486, and y the same without the aspect, negated. The field of view
    // is multiplied by the larger side of the box, then held between 0.05 and 2.5.
    box_zoom(cam, c.x0, c.y0, c.x1, c.y1);
    EXPECT_TRUE(near(camera_eye(cam), c.expected_eye, 1e-3f));
    // The camera slides sideways to centre the box and does not turn towards it, so forward and up
    // must stay as they were.
    EXPECT_TRUE(near(camera_forward(cam), {0, 0, -1}, 1e-6f));
    EXPECT_TRUE(near(camera_up(cam), {0, 1, 0}, 1e-6f));
    EXPECT_NEAR(cam.fov_y, c.expected_fov, 1e-5f);
  }
}

// The orbit-mode frame handling.

MainApp app_at_five() {
  MainApp app;
  app.current_file = "scene.ply";  // a scene is shown
  app.camera = camera_at({0, 0, 5}, {0, 0, -1});
  app.camera.fov_y = 1;
  app.camera.aspect = 2;
  return app;
}

// The viewport starts at (100, 50), so its centre is (300, 150) and its lower-right corner (500,
// 250). Pointer positions count from the window's origin and need that offset removed.
NavInput frame_at(float x, float y) {
  NavInput in;
  in.pointer = std::array<float, 2>{x, y};
  in.viewport = {100, 50, 400, 200};
  return in;
}

TEST(OrbitStep, MiddleOrPrimaryDragOrbitsAndShiftPans) {
  struct Case {
    const char* name;
    bool middle, primary, shift;
    // Panning multiplies the drag by the default pan speed of 3 first: 100 * 3 * 0.002 * 5 = 3.
    // With both buttons down, each applies its own orbit, so the turn is 1 radian instead of 0.5.
    Vec3 expected_eye;
  } const cases[] = {
      {"middle drag orbits", true, false, false, {-2.397f, 0, 4.388f}},
      {"primary drag orbits", false, true, false, {-2.397f, 0, 4.388f}},
      {"shift middle pans", true, false, true, {-3, 0, 5}},
      {"shift primary pans", false, true, true, {-3, 0, 5}},
      {"both buttons orbit twice", true, true, false, {-4.2074f, 0, 2.7015f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainApp app = app_at_five();
    NavInput in = frame_at(200, 100);
    in.dragging = true;
    in.pointer_delta = {100, 0};
    in.middle_down = c.middle;
    in.primary_down = c.primary;
    in.shift = c.shift;
    orbit_mode_step(app, in);
    EXPECT_TRUE(near(camera_eye(app.camera), c.expected_eye, 2e-3f));
  }
}

TEST(OrbitStep, ButtonsWithoutDragDoNothing) {
  MainApp app = app_at_five();
  NavInput in = frame_at(200, 100);
  // A held button and pointer movement are not enough: the dragging flag has to be set too, so a
  // press that has not become a drag leaves the view alone.
  in.middle_down = true;
  in.pointer_delta = {100, 0};
  orbit_mode_step(app, in);
  EXPECT_EQ(app.camera.view, app_at_five().camera.view);
}

TEST(OrbitStep, ShiftBArmsAtThePointerAndAPrimaryReleaseCompletes) {
  MainApp app = app_at_five();
  NavInput arm = frame_at(300, 150);  // viewport centre
  arm.shift = true;
  arm.key_b_pressed = true;
  orbit_mode_step(app, arm);
  EXPECT_TRUE(app.box_active);
  EXPECT_EQ(app.box_start, (std::array<float, 2>{300, 150}));
  // Both corners start at the pointer, so a box never shows an end left from an earlier one.
  EXPECT_EQ(app.box_end, (std::array<float, 2>{300, 150}));

  // Dragging while armed neither orbits nor pans; the end follows the pointer.
  NavInput drag = frame_at(500, 250);
  drag.dragging = drag.primary_down = true;
  drag.pointer_delta = {200, 100};
  orbit_mode_step(app, drag);
  EXPECT_TRUE(app.box_active);
  EXPECT_EQ(app.camera.view, app_at_five().camera.view);

  // The primary button is up in this frame, as it has to be for the release to count. The corners
  // map to (300 - 100) / 400 = 0.5 and (500 - 100) / 400 = 1 across, and likewise down.
  NavInput release = frame_at(500, 250);  // lower-right corner
  release.any_button_released = true;
  orbit_mode_step(app, release);
  EXPECT_FALSE(app.box_active);
  // Box (0.5, 0.5)-(1, 1): kx = 0.5·tan(0.5)·2, ky = −0.5·tan(0.5).
  float t = std::tan(0.5f);
  // The sideways factors are multiplied by the pivot distance of 5, giving 5t and -2.5t.
  EXPECT_TRUE(near(camera_eye(app.camera), {5 * t, -2.5f * t, 5}, 1e-4f));
  EXPECT_NEAR(app.camera.fov_y, 0.5f, 1e-6f);
}

TEST(OrbitStep, ArmedBoxCompletionRules) {
  struct Case {
    const char* name;
    std::array<float, 2> end;
    bool released, primary_down;
    ViewportRect viewport;
    bool still_armed, zoomed;
  } const cases[] = {
      {"right-button click completes", {400, 200}, true, false, {100, 50, 400, 200}, false, true},
      {"no release keeps it armed", {400, 200}, false, false, {100, 50, 400, 200}, true, false},
      {"release with primary held keeps it armed", {400, 200}, true, true, {100, 50, 400, 200}, true, false},
      {"too narrow is dropped", {303, 250}, true, false, {100, 50, 400, 200}, false, false},
      {"too flat is dropped", {500, 151}, true, false, {100, 50, 400, 200}, false, false},
      {"corners clamped to the viewport", {900, 900}, true, false, {100, 50, 400, 200}, false, true},
      {"zero-width viewport drops it", {400, 200}, true, false, {100, 50, 0, 200}, false, false},
      {"zero-height viewport drops it", {400, 200}, true, false, {100, 50, 400, 0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainApp app = app_at_five();
    app.box_active = true;
    app.box_start = {300, 150};
    NavInput in = frame_at(c.end[0], c.end[1]);
    in.viewport = c.viewport;
    in.any_button_released = c.released;
    in.primary_down = c.primary_down;
    orbit_mode_step(app, in);
    EXPECT_EQ(app.box_active, c.still_armed);
    // The end follows the pointer in each case, even when the box completes or is dropped. It is
    // stored unclamped, so (900, 900) stays as it is and only the zoom limits it to the viewport.
    EXPECT_EQ(app.box_end, c.end);
    EXPECT_EQ(app.camera.view != app_at_five().camera.view, c.zoomed);
  }
}

TEST(OrbitStep, BoxCornersStayWithoutAPointer) {
  MainApp app = app_at_five();
  app.box_start = {1, 2};
  app.box_end = {3, 4};
  NavInput in = frame_at(0, 0);
  // Without a pointer there is no position to store, yet the box is still armed and keeps whatever
  // corners the app held.
  in.pointer.reset();
  in.shift = in.key_b_pressed = true;
  orbit_mode_step(app, in);
  EXPECT_TRUE(app.box_active);
  EXPECT_EQ(app.box_start, (std::array<float, 2>{1, 2}));
  EXPECT_EQ(app.box_end, (std::array<float, 2>{3, 4}));

  // Arming again while armed moves both corners to the pointer.
  NavInput again = frame_at(250, 120);
  again.shift = again.key_b_pressed = true;
  // The box is already armed here, so Shift+B has to be handled before or apart from the armed
  // state for the start corner to move.
  orbit_mode_step(app, again);
  EXPECT_EQ(app.box_start, (std::array<float, 2>{250, 120}));
  EXPECT_EQ(app.box_end, (std::array<float, 2>{250, 120}));
}

TEST(OrbitStep, BWithoutShiftDoesNotArm) {
  MainApp app = app_at_five();
  NavInput in = frame_at(300, 150);
  in.key_b_pressed = true;
  orbit_mode_step(app, in);
  // The B key alone must leave the box idle, as otherwise the next button release would be taken
  // as the end of a box.
  EXPECT_FALSE(app.box_active);
}

}  // namespace
}  // namespace qorm
