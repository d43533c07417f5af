// The per-frame dispatch: mode handling, then the scroll zoom in both modes;
// and the release of a capture left over from a mode switch.
#include <vector>

#include "app/main_app.h"
#include "app/navigation/navigation.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

using test::camera_at;
using test::near;

using Requests = std::vector<WindowRequest>;
// Checks the per-frame entry point navigation_step, which takes the app and one frame of input,
// changes the camera and app state, and returns window requests. The tests show which effects
// depend on the mode and which do not, with scroll zoom as the shared one. release_stale_capture
// is called on its own, as it depends only on the mode and the capture flag. Both modes start from
// the same camera, so results can be compared directly.
Requests requests(const NavOutput& out) { return {out.list().begin(), out.list().end()}; }

MainApp loaded(NavMode mode) {
  MainApp app;
  app.current_file = "scene.ply";  // a scene is shown
  app.nav_mode = mode;
  app.camera = camera_at({0, 0, 5}, {0, 0, -1});
  return app;
}

TEST(NavigationStep, ScrollZoomRunsInBothModesAfterTheModeHandling) {
  for (NavMode mode : {NavMode::Blender, NavMode::Fps}) {
    SCOPED_TRACE(mode == NavMode::Fps ? "Fps" : "Blender");
    MainApp app = loaded(mode);
    NavInput in;
    in.scroll_y = 100;
    navigation_step(app, in);
    // Scroll moves the eye by amount times distance times 0.001: 100 * 5 * 0.001 = 0.5 towards the
    // origin.
    EXPECT_TRUE(near(camera_eye(app.camera), {0, 0, 4.5f}, 1e-5f));
  }
}

TEST(NavigationStep, ScrollStillZoomsWhenEscReleasesOrABoxIsArmed) {
  MainApp fps = loaded(NavMode::Fps);
  fps.mouse_captured = true;
  NavInput esc;
  esc.key_esc_pressed = true;
  esc.scroll_y = 100;
  // Esc ends the first-person handling early, but only that part: the zoom belongs to the dispatch
  // and still has to run.
  EXPECT_EQ(requests(navigation_step(fps, esc)),
            (Requests{WindowRequest::CursorGrabNone, WindowRequest::CursorVisible}));
  EXPECT_TRUE(near(camera_eye(fps.camera), {0, 0, 4.5f}, 1e-5f));

  MainApp orbit = loaded(NavMode::Blender);
  orbit.box_active = true;
  NavInput armed;
  armed.scroll_y = 100;
  navigation_step(orbit, armed);
  // No button was released, so the box must stay armed while the zoom moves the camera under it.
  EXPECT_TRUE(orbit.box_active);
  EXPECT_TRUE(near(camera_eye(orbit.camera), {0, 0, 4.5f}, 1e-5f));
}

TEST(NavigationStep, ModeDecidesWhatInputMeans) {
  // One input carries both a middle drag and a held W. Orbit mode turns 0.5 radians and ignores
  // the key; first-person mode steps 0.05 forward and ignores the drag, as the mouse is not
  // captured.
  NavInput in;
  in.dragging = in.middle_down = true;
  in.pointer_delta = {100, 0};
  in.key_w = true;

  MainApp orbit = loaded(NavMode::Blender);
  navigation_step(orbit, in);
  EXPECT_TRUE(near(camera_eye(orbit.camera), {-2.397f, 0, 4.388f}, 1e-3f));

  MainApp fps = loaded(NavMode::Fps);
  EXPECT_TRUE(requests(navigation_step(fps, in)).empty());
  EXPECT_TRUE(near(camera_eye(fps.camera), {0, 0, 4.95f}, 1e-5f));
}

TEST(NavigationStep, NothingHappensBeforeASceneIsLoaded) {
  MainApp app = loaded(NavMode::Fps);
  app.current_file.reset();  // no scene shown
  NavInput in;
  // These inputs would capture the mouse, move and zoom, so each route has to be blocked while no
  // file is set.
  in.primary_clicked = in.key_w = true;
  in.scroll_y = 50;
  EXPECT_TRUE(requests(navigation_step(app, in)).empty());
  EXPECT_FALSE(app.mouse_captured);
  EXPECT_EQ(app.camera.view, loaded(NavMode::Fps).camera.view);
}

TEST(ReleaseStaleCapture, ReleasesOnlyWhenTheModeLeftFps) {
  struct Case {
    const char* name;
    NavMode mode;
    bool captured;
    Requests expected;
    bool captured_after;
  } const cases[] = {
      {"switched away while captured", NavMode::Blender, true,
       {WindowRequest::CursorGrabNone, WindowRequest::CursorVisible}, false},
      {"still first-person", NavMode::Fps, true, {}, true},
      {"orbit, not captured", NavMode::Blender, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainApp app = loaded(c.mode);
    app.mouse_captured = c.captured;
    // The requests go out only together with clearing the flag. An orbit-mode app without a
    // capture must send none, or the cursor would be reset needlessly.
    EXPECT_EQ(requests(release_stale_capture(app)), c.expected);
    EXPECT_EQ(app.mouse_captured, c.captured_after);
    EXPECT_EQ(app.camera.view, loaded(c.mode).camera.view);
  }
}

}  // namespace
}  // namespace qorm
