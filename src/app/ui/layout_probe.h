// Item rectangles of the panels for the window tests: with the environment
// variable QORM_LAYOUT_DUMP set to a file path, the rectangles noted during
// a frame are written there (one "name x0 y0 x1 y1" line each, window
// points) at the end of every frame whose rectangles changed. Without the
// variable nothing is recorded.
#pragma once
#include <string_view>

#include <imgui.h>

namespace qorm::ui {

// Notes a rectangle under `name` for this frame (a later note of the same
// name in the frame replaces it).
void note_rect(std::string_view name, ImVec2 min, ImVec2 max);
// Notes the last item's rectangle.
void note_item(std::string_view name);
// Writes this frame's notes if they changed, and starts the next frame.
void flush_layout_notes();

}  // namespace qorm::ui
