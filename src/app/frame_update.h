// The per-frame update of MainApp: background results, the dropped files,
// the scene load, the window requests, the video export's frames and a
// playing camera path, the logo and the three panels, in that order.
#pragma once
#include "app/main_app.h"
#include "platform/window_frame.h"

namespace qorm {

// One frame; call between ImGui::NewFrame and ImGui::Render on the UI thread.
void update(MainApp& app, platform::Frame& frame);

// Step 7: registers the logo texture "qorm_logo" once; retried next frame
// while decoding or registration fails.
void ensure_logo_texture(MainApp& app, platform::Frame& frame);

// Step 3: the first dropped scene file of a format the readers take
// (pick_dropped_scene) replaces pending_load.
void take_dropped_scene(MainApp& app, platform::Frame& frame);

}  // namespace qorm
