// ImGui to NavInput. ImGui 1.86 keeps the keyboard in io.KeysDown indexed
// by GLFW key codes.
#include "app/navigation/viewport_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

namespace qorm {
namespace {

bool key_down(int glfw_key) {
  const ImGuiIO& io = ImGui::GetIO();
  return glfw_key >= 0 && glfw_key < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[glfw_key];
}

}  // namespace

NavInput read_nav_input(const platform::Frame& frame, const ViewportRect& rect, bool clicked) {
  const ImGuiIO& io = ImGui::GetIO();
  NavInput in;
  if (ImGui::IsMousePosValid()) in.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
  in.pointer_delta = {io.MouseDelta.x, io.MouseDelta.y};
  in.raw_motion = frame.raw_mouse_motion();
  in.primary_down = io.MouseDown[ImGuiMouseButton_Left];
  in.middle_down = io.MouseDown[ImGuiMouseButton_Middle];
  for (bool released : io.MouseReleased) in.any_button_released = in.any_button_released || released;
  // A drag starts after the press: the motion of the press frame happened
  // before the button went down (it can be large when frames are slow).
  bool pressed_now = false;
  for (bool clicked_now : io.MouseClicked) pressed_now = pressed_now || clicked_now;
  in.dragging = ImGui::IsItemActive() && !pressed_now;
  in.primary_clicked = clicked && io.MouseReleased[ImGuiMouseButton_Left];
  // While a text field has the keyboard (the preset name), keys and Ctrl
  // shortcuts go to it and move nothing.
  if (!io.WantTextInput) {
    in.key_b_pressed = ImGui::IsKeyPressed(GLFW_KEY_B, true);
    in.key_esc_pressed = ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, true);
    in.key_w = key_down(GLFW_KEY_W);
    in.key_a = key_down(GLFW_KEY_A);
    in.key_s = key_down(GLFW_KEY_S);
    in.key_d = key_down(GLFW_KEY_D);
    in.key_space = key_down(GLFW_KEY_SPACE);
    in.ctrl = io.KeyCtrl;  // first-person: down
  }
  in.shift = io.KeyShift;
  // The wheel belongs to whichever window is under the pointer; a captured
  // pointer may be outside every window and still zooms.
  const bool over_other_window = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) &&
                                 !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  in.scroll_y = over_other_window ? 0.0f : io.MouseWheel * kPointsPerScrollLine;
  in.viewport = rect;
  return in;
}

}  // namespace qorm
