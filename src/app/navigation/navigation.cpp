// The per-frame navigation dispatch and the stale-capture release.
#include "app/navigation/navigation.h"

#include "app/navigation/fps_navigation.h"
#include "app/main_app.h"
#include "app/navigation/orbit_navigation.h"

namespace qorm {

NavOutput navigation_step(MainApp& app, const NavInput& input) {
  NavOutput out;
  if (!scene_loaded(app)) return out;
  if (app.nav_mode == NavMode::Fps)
    fps_mode_step(app, input, out);
  else
    orbit_mode_step(app, input);
  scroll_zoom(app.camera, input.scroll_y);
  return out;
}

NavOutput release_stale_capture(MainApp& app) {
  NavOutput out;
  if (app.nav_mode != NavMode::Fps && app.mouse_captured) {
    app.mouse_captured = false;
    out.push(WindowRequest::CursorGrabNone);
    out.push(WindowRequest::CursorVisible);
  }
  return out;
}

}  // namespace qorm
