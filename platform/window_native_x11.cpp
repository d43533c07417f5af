// The window's surface from its X11 handles, through GLFW's native access.
#include "platform/window_native.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "platform/webgpu/surface.h"

namespace qorm::platform {

gpu::Surface create_window_surface(const gpu::Instance& instance, GLFWwindow* window) {
  return gpu::create_xlib_surface(instance, glfwGetX11Display(),
                                  static_cast<std::uint64_t>(glfwGetX11Window(window)));
}

}  // namespace qorm::platform
