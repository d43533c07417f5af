// The window's scene drawn offscreen from any camera, between window frames
// (screenshots, the path video export): on the UI thread, which owns the
// device, with the window's own view left as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "platform/expected.h"

namespace qorm {

// Draws the shown scene through `camera` into `target` (render_view with
// offscreen_draw_limits) and returns its pixels: RGBA, 4 * width bytes per
// row, top row first. For the draw the scene's viewport size is the
// target's; afterwards the window's viewport size, tile lists of the usual
// size and a fresh compute for the window's next frame are back. Error "no
// scene to draw" without a shown scene or the window's GPU context;
// otherwise the failing step's text.
Expected<std::vector<std::uint8_t>, std::string> draw_scene_offscreen(MainApp& app, OffscreenTarget& target,
                                                                      const ViewCamera& camera);

}  // namespace qorm
