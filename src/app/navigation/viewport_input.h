// The navigation input of one frame, read from ImGui and the frame.
#pragma once
#include "app/navigation/nav_input.h"
#include "platform/window_frame.h"

namespace qorm {

// Scroll distance of one wheel notch, in points.
inline constexpr float kPointsPerScrollLine = 50.0f;

// Fills NavInput for the viewport `rect`. Call right after the viewport's
// interactive item was submitted: hover, drag and click state come from
// ImGui's last item; `clicked` is what that item returned this frame. Call
// inside the viewport's window: the wheel counts unless the pointer is over
// another window.
NavInput read_nav_input(const platform::Frame& frame, const ViewportRect& rect, bool clicked);

}  // namespace qorm
