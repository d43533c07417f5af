// look, fly and the first-person frame handling: capture, release, window
// requests, key map and Shift speed-up.
#include <vector>

#include "app/navigation/fps_navigation.h"
#include "app/main_app.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

using test::camera_at;
using test::near;

using Requests = std::vector<WindowRequest>;
// Runs look and fly on a bare camera, then whole first-person frames through fps_mode_step. A
// frame test takes the app from fps_app, fills a NavInput, and reads the outcome from the camera,
// the mouse_captured flag and the window requests gathered in a NavOutput. The flag lives in the
// app and so carries over to the next frame, while input and output are made anew for each one.
// Requests are copied into a vector so that their order is compared too.
Requests requests(const NavOutput& out) { return {out.list().begin(), out.list().end()}; }

TEST(Look, TurnsInPlace) {
  struct Case {
    const char* name;
    float dx, dy, sensitivity;
    Vec3 expected_forward;
  } const cases[] = {
      {"right turns left", 100, 0, 5, {-0.479f, 0, -0.878f}},
      {"down tilts down", 0, 100, 5, {0, -0.479f, -0.878f}},
      {"left turns right", -100, 0, 5, {0.479f, 0, -0.878f}},
      {"sensitivity scales", 50, 0, 10, {-0.479f, 0, -0.878f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = camera_at({1, 2, 3}, {0, 0, -1});
    look(cam, c.dx, c.dy, c.sensitivity);
    EXPECT_TRUE(near(camera_forward(cam), c.expected_forward, 1e-3f));
    // Turning about the eye changes the view's translation as well as its rotation; updating the
    // rotation alone would move the eye.
    EXPECT_TRUE(near(camera_eye(cam), {1, 2, 3}, 1e-5f));
  }
}

TEST(Look, TenRadiansOfPitchEndsUpsideDown) {
  CameraState cam = camera_at({0, 0, 0}, {0, 0, -1});
  // 2000 * 5 * 0.001 is 10 radians, or about 3.72 past a full turn, where the cosine is negative.
  // The pitch is thus not clamped at the vertical.
  look(cam, 0, 2000, 5);
  EXPECT_LT(camera_up(cam).y, 0.0f);
  EXPECT_TRUE(near(camera_eye(cam), {0, 0, 0}, 1e-5f));
}

TEST(Fly, MovesAlongTheCameraAxesIncludingTilt) {
  CameraState cam = camera_at({0, 0, 0}, {0, -1, -1});  // tilted 45° down
  // The three amounts are forward, right and up, followed by the step length. Two units along the
  // tilted forward split into equal parts of 2/√2 down and ahead.
  fly(cam, 1, 0, 0, 2);
  float h = 2 / std::sqrt(2.0f);
  EXPECT_TRUE(near(camera_eye(cam), {0, -h, -h}, 1e-5f));
  // Right and up each get the full step, so the combined move is √2 long: amounts on several axes
  // are not normalised.
  fly(cam, 0, 1, 1, 1);  // camera right is +X, camera up is (0, h, -h)/2·√2
  EXPECT_TRUE(near(camera_eye(cam), {1, -h + h / 2, -h - h / 2}, 1e-5f));
  EXPECT_TRUE(near(camera_forward(cam), test::normalized({0, -1, -1}), 1e-6f));
}

// The speed and sensitivity keep their defaults unless a test sets them, and the expected steps of
// 0.05 rest on the default speed. Tests also call this again to get an untouched view to compare
// with.
MainApp fps_app() {
  MainApp app;
  app.current_file = "scene.ply";  // a scene is shown
  app.nav_mode = NavMode::Fps;
  app.camera = camera_at({0, 0, 5}, {0, 0, -1});
  return app;
}

TEST(FpsStep, KeyMapWithShiftSpeedUp) {
  struct Case {
    const char* name;
    bool w, a, s, d, space, ctrl, shift;
    // One key moves the eye 0.05 and Shift triples that. W+D+Space moves the full 0.05 on each of
    // three axes, and opposite keys cancel before Shift could matter.
    Vec3 expected_eye;
  } const cases[] = {
      {"W", true, false, false, false, false, false, false, {0, 0, 4.95f}},
      {"Shift+W moves 0.15", true, false, false, false, false, false, true, {0, 0, 4.85f}},
      {"S", false, false, true, false, false, false, false, {0, 0, 5.05f}},
      {"D", false, false, false, true, false, false, false, {0.05f, 0, 5}},
      {"A", false, true, false, false, false, false, false, {-0.05f, 0, 5}},
      {"Space", false, false, false, false, true, false, false, {0, 0.05f, 5}},
      {"Ctrl", false, false, false, false, false, true, false, {0, -0.05f, 5}},
      {"W and S cancel", true, false, true, false, false, false, false, {0, 0, 5}},
      {"Space and Ctrl cancel", false, false, false, false, true, true, false, {0, 0, 5}},
      {"all at once", true, true, true, true, true, true, true, {0, 0, 5}},
      {"W+D+Space", true, false, false, true, true, false, false, {0.05f, 0.05f, 4.95f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainApp app = fps_app();
    NavInput in;
    in.key_w = c.w, in.key_a = c.a, in.key_s = c.s, in.key_d = c.d, in.key_space = c.space;
    in.ctrl = c.ctrl, in.shift = c.shift;
    NavOutput out;
    fps_mode_step(app, in, out);
    EXPECT_TRUE(near(camera_eye(app.camera), c.expected_eye, 1e-5f));
    EXPECT_TRUE(requests(out).empty());
    // The keys move the camera without capturing the mouse; capture matters only for looking.
    EXPECT_FALSE(app.mouse_captured);
  }
}

TEST(FpsStep, ClickCapturesAndLooksInTheSameFrame) {
  MainApp app = fps_app();
  NavInput in;
  in.primary_clicked = true;
  in.pointer_delta = {100, 0};
  app.fps_sensitivity = 5;
  NavOutput out;
  // The click has to set the capture before the look is handled, or this frame's 100 points of
  // movement would be lost.
  fps_mode_step(app, in, out);
  EXPECT_TRUE(app.mouse_captured);
  EXPECT_EQ(requests(out), (Requests{WindowRequest::CursorGrabLocked, WindowRequest::CursorHidden,
                                     WindowRequest::NoPointerIcon}));
  EXPECT_TRUE(near(camera_forward(app.camera), {-0.479f, 0, -0.878f}, 1e-3f));
}

TEST(FpsStep, ClickWhileCapturedSendsNoGrabRequests) {
  MainApp app = fps_app();
  app.mouse_captured = true;
  NavInput in;
  in.primary_clicked = true;
  NavOutput out;
  fps_mode_step(app, in, out);
  EXPECT_TRUE(app.mouse_captured);
  // The pointer icon is suppressed on a captured frame even without a new capture, whereas the
  // grab and hide requests belong to the change of state.
  EXPECT_EQ(requests(out), (Requests{WindowRequest::NoPointerIcon}));
  EXPECT_EQ(app.camera.view, fps_app().camera.view);  // no motion, no look
}

TEST(FpsStep, RawMotionIsPreferredOverPointerMovement) {
  MainApp app = fps_app();
  app.mouse_captured = true;
  app.fps_sensitivity = 5;
  NavInput in;
  in.pointer_delta = {0, 100};
  // The two sources point along different axes, so the result shows which was used. Adding them
  // would tilt the camera as well as turn it.
  in.raw_motion = std::array<float, 2>{100, 0};
  NavOutput out;
  fps_mode_step(app, in, out);
  EXPECT_TRUE(near(camera_forward(app.camera), {-0.479f, 0, -0.878f}, 1e-3f));
}

TEST(FpsStep, MotionDoesNotLookWhileFree) {
  MainApp app = fps_app();
  NavInput in;
  // Both sources carry movement here, so neither may reach the camera while the mouse is free.
  in.pointer_delta = {100, 40};
  in.raw_motion = std::array<float, 2>{100, 40};
  NavOutput out;
  fps_mode_step(app, in, out);
  EXPECT_EQ(app.camera.view, fps_app().camera.view);
  EXPECT_TRUE(requests(out).empty());
}

TEST(FpsStep, EscReleasesAndSkipsTheRestOfTheFrame) {
  MainApp app = fps_app();
  app.mouse_captured = true;
  NavInput in;
  in.key_esc_pressed = true;
  in.key_w = true;
  in.pointer_delta = {100, 0};
  NavOutput out;
  fps_mode_step(app, in, out);
  EXPECT_FALSE(app.mouse_captured);
  EXPECT_EQ(requests(out), (Requests{WindowRequest::CursorGrabNone, WindowRequest::CursorVisible}));
  // Neither the held W nor the pointer movement may act in the frame that releases the mouse, so
  // the view is compared exactly.
  EXPECT_EQ(app.camera.view, fps_app().camera.view);

  // The next frame moves on the held key.
  NavInput next;
  next.key_w = true;
  NavOutput out2;
  fps_mode_step(app, next, out2);
  EXPECT_TRUE(near(camera_eye(app.camera), {0, 0, 4.95f}, 1e-5f));
}

TEST(FpsStep, EscWhileFreeDoesNothingSpecial) {
  MainApp app = fps_app();
  NavInput in;
  in.key_esc_pressed = true;
  in.key_w = true;
  NavOutput out;
  // With nothing captured, Esc must not take the early exit of a release, or the held W would lose
  // a frame.
  fps_mode_step(app, in, out);
  EXPECT_TRUE(requests(out).empty());
  EXPECT_TRUE(near(camera_eye(app.camera), {0, 0, 4.95f}, 1e-5f));
}

}  // namespace
}  // namespace qorm
