// Mapping of navigation window requests to frame calls.
#include "app/window_requests.h"

namespace qorm {

void apply_window_requests(platform::Frame& frame, const NavOutput& requests) {
  for (WindowRequest r : requests.list()) {
    switch (r) {
      case WindowRequest::CursorGrabNone: frame.set_cursor_grab(platform::CursorGrab::None); break;
      case WindowRequest::CursorGrabLocked: frame.set_cursor_grab(platform::CursorGrab::Locked); break;
      case WindowRequest::CursorVisible: frame.set_cursor_visible(true); break;
      case WindowRequest::CursorHidden: frame.set_cursor_visible(false); break;
      case WindowRequest::NoPointerIcon: frame.hide_pointer_icon(); break;
    }
  }
}

}  // namespace qorm
