// The per-frame input the viewport's navigation reads, and the window
// requests it answers with. The application fills NavInput from the GUI
// toolkit and carries out NavOutput; the navigation rules themselves never
// touch the toolkit, so they run in tests without a window.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace qorm {

// The viewport's rectangle in window points.
struct ViewportRect {
  float left = 0, top = 0, width = 0, height = 0;
};

struct NavInput {
  std::optional<std::array<float, 2>> pointer;     // pointer position in window points; none when the toolkit has none
  std::array<float, 2> pointer_delta{0, 0};        // pointer movement since the previous frame, points (also the drag movement)
  std::optional<std::array<float, 2>> raw_motion;  // raw device motion of the mouse this frame, when the platform reports it
  bool primary_down = false;                       // primary (left) button held
  bool middle_down = false;                        // middle button held
  bool any_button_released = false;                // the frame's pointer events contain a release of any button
  bool dragging = false;                           // the viewport area is being dragged (any button)
  bool primary_clicked = false;                    // the viewport area was clicked with the primary button this frame
  bool key_b_pressed = false;                      // key-down event for B this frame (auto-repeat counts)
  bool key_esc_pressed = false;                    // key-down event for Esc this frame (auto-repeat counts)
  bool key_w = false, key_a = false, key_s = false, key_d = false, key_space = false;  // held keys
  bool shift = false;                              // modifier state
  bool ctrl = false;
  float scroll_y = 0;  // vertical scroll in points after smoothing; positive when the wheel turns away from the user
  ViewportRect viewport;
};

// Fire-and-forget requests to the window; carried out in list order.
enum class WindowRequest {
  CursorGrabNone,    // release the cursor grab
  CursorGrabLocked,  // lock the cursor to the window
  CursorVisible,
  CursorHidden,
  NoPointerIcon,     // show no pointer icon for the current frame
};

struct NavOutput {
  std::array<WindowRequest, 4> requests{};  // the first `count` are valid
  std::size_t count = 0;

  void push(WindowRequest r) {
    if (count < requests.size()) requests[count++] = r;
  }
  std::span<const WindowRequest> list() const { return {requests.data(), count}; }
};

}  // namespace qorm
