// The window's surface from its X11 handles, through GLFW's native access,
// and the window's destruction by another X client seen as a close.
#include "platform/window_native.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <atomic>

#include "platform/webgpu/surface.h"

namespace qorm::platform {
namespace {

std::atomic<bool> g_window_gone{false};
XErrorHandler g_previous_handler = nullptr;
Display* g_display = nullptr;  // GLFW's connection and our window on it
std::atomic<XID> g_window{0};

// A request on GLFW's connection naming our window after it is gone marks
// it as gone; every other error (the file dialog's toolkit has a connection
// and errors of its own) goes to the handler before ours.
int on_x_error(Display* display, XErrorEvent* event) {
  if (display == g_display && event->resourceid == g_window &&
      (event->error_code == BadWindow || event->error_code == BadDrawable)) {
    g_window_gone = true;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

}  // namespace

gpu::Surface create_window_surface(const gpu::Instance& instance, GLFWwindow* window) {
  return gpu::create_xlib_surface(instance, glfwGetX11Display(),
                                  static_cast<std::uint64_t>(glfwGetX11Window(window)));
}

bool native_window_destroyed(GLFWwindow* window) {
  // GLFW puts Xlib's default handler back after its own error checks: ours
  // is set again each time.
  g_display = glfwGetX11Display();
  g_window = glfwGetX11Window(window);
  const XErrorHandler previous = XSetErrorHandler(on_x_error);
  if (previous != on_x_error) g_previous_handler = previous;
  if (!g_window_gone) {
    XWindowAttributes attributes;
    XGetWindowAttributes(g_display, g_window, &attributes);  // BadWindow once gone
  }
  return g_window_gone;
}

}  // namespace qorm::platform
