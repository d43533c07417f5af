// WM_DELETE_WINDOW through Xlib, kept apart from the test sources because
// Xlib's macros (None, Bool, ...) clash with GoogleTest's names.
#include "window_close.h"

#include <X11/Xlib.h>

namespace qorm::testing {

void request_window_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

}  // namespace qorm::testing
