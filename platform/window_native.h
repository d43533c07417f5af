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

}  // namespace qorm::platform
