// A WebGPU surface over an X11 (Xlib) window.
#pragma once
#include <cstdint>

#include "platform/webgpu/handles.h"

namespace qorm::gpu {

// A surface for the Xlib window `window` on `display` (an X11 Display*), e.g.
// from glfwGetX11Display() / glfwGetX11Window(). Empty on failure (the
// library also logs why).
Surface create_xlib_surface(const Instance& instance, void* display, std::uint64_t window);

}  // namespace qorm::gpu
