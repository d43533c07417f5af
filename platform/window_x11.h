// The native X11 handles of a GLFW window, kept apart because the X11
// headers define macros (None, Status, ...) that clash with C++ names.
#pragma once
#include <cstdint>

struct GLFWwindow;

namespace qorm::platform {

void* x11_display();                          // the X11 Display* GLFW uses
std::uint64_t x11_window(GLFWwindow* window);  // the window's X11 Window id

}  // namespace qorm::platform
