// Closing a window the way a window manager's close button does.
#pragma once

namespace qorm::testing {

// Sends WM_DELETE_WINDOW to the X window `window` on $DISPLAY.
void request_window_close(unsigned long window);

}  // namespace qorm::testing
