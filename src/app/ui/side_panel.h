// The side panel: the preview, image-to-splat and navigation sections in
// framed groups, and the status line pinned to the bottom.
#pragma once
#include "app/main_app.h"
#include "platform/window_frame.h"

namespace qorm {

inline constexpr float kSidePanelDefaultWidth = 310.0f;
inline constexpr float kSidePanelMinWidth = 260.0f;

// Lays out the side panel at the left edge below the top bar (`top`, in
// points). The user can widen it from its right edge. Returns its width.
// `frame` is asked for repaints while a section shows a busy spinner.
float draw_side_panel(MainApp& app, platform::Frame& frame, const TextTable& table, float top);

}  // namespace qorm
