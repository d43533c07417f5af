// The window's surface from its HWND, through GLFW's native access.
#include "platform/window_native.h"

#include <windows.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "platform/webgpu/surface.h"

namespace qorm::platform {

gpu::Surface create_window_surface(const gpu::Instance& instance, GLFWwindow* window) {
  return gpu::create_hwnd_surface(instance, ::GetModuleHandleW(nullptr), glfwGetWin32Window(window));
}

bool native_window_destroyed(GLFWwindow*) { return false; }

}  // namespace qorm::platform
