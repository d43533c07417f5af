// X11 handles through GLFW's native access.
#include "platform/window_x11.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace qorm::platform {

void* x11_display() { return glfwGetX11Display(); }

std::uint64_t x11_window(GLFWwindow* window) { return static_cast<std::uint64_t>(glfwGetX11Window(window)); }

}  // namespace qorm::platform
