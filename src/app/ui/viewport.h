// The central viewport: the empty-scene hint, or the navigation, the copy
// of the camera into the renderer slot, the splat paint callback and the
// box-zoom overlay.
#pragma once
#include "app/main_app.h"
#include "platform/window_frame.h"

namespace qorm {

// Lays out the viewport over the rectangle at `pos` of `size` (points).
void draw_viewport(MainApp& app, platform::Frame& frame, const TextTable& table, ImVec2 pos, ImVec2 size);

// Copies the camera and the viewport size (points) into the slot's
// renderer, under the slot's lock; nothing while the slot is empty.
void update_renderer_slot(MainApp& app, float width, float height);

}  // namespace qorm
