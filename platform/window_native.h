// The window's WebGPU surface from its native handle, kept apart because the
// native headers (X11's, windows.h) define macros (None, Status, near, ...)
// that clash with C++ names. One file per platform provides it:
// window_native_x11.cpp, window_native_windows.cpp.
#pragma once
#include "platform/webgpu/handles.h"

struct GLFWwindow;

namespace qorm::platform {

// A WebGPU surface on the GLFW window's native window; empty on failure.
gpu::Surface create_window_surface(const gpu::Instance& instance, GLFWwindow* window);

// Whether another program has destroyed the native window (on X11, for
// example `xdotool windowclose`). Xlib's default error handler would end
// the program at the first request naming the gone window; from the first
// call on, such errors are taken as the window's end instead (other errors
// keep their handling). The frame loop asks after every wake-up and then
// closes as if the user had. Always false on Windows, where the system
// sends WM_CLOSE and WM_DESTROY that GLFW turns into a close.
bool native_window_destroyed(GLFWwindow* window);

}  // namespace qorm::platform
