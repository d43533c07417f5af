// A WebGPU surface over a native window: an X11 (Xlib) window on Linux, an
// HWND on Windows.
#pragma once
#include <cstdint>

#include "platform/webgpu/handles.h"

namespace qorm::gpu {

// A surface for the Xlib window `window` on `display` (an X11 Display*), e.g.
// from glfwGetX11Display() / glfwGetX11Window(). Empty on failure (the
// library also logs why).
Surface create_xlib_surface(const Instance& instance, void* display, std::uint64_t window);

// A surface for the Windows window `hwnd` of the module `hinstance` (HWND
// and HINSTANCE). Empty on failure.
Surface create_hwnd_surface(const Instance& instance, void* hinstance, void* hwnd);

}  // namespace qorm::gpu
