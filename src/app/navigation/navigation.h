// The viewport's navigation step, called once per frame while a scene is
// shown, and the release of a mouse capture left over from a mode switch.
#pragma once
#include "app/navigation/nav_input.h"

namespace qorm {

struct MainApp;

// Runs the orbit handling in mode Blender or the first-person handling in
// mode Fps, then the scroll zoom of input.scroll_y in both modes. Does
// nothing while no scene has been loaded. The caller carries out the
// returned window requests in order.
NavOutput navigation_step(MainApp& app, const NavInput& input);

// Frame-update step before the panels: if the mode is no longer Fps but the
// mouse is still captured, clears mouse_captured and asks to release the
// grab, then to show the cursor. Otherwise returns no requests.
NavOutput release_stale_capture(MainApp& app);

}  // namespace qorm
