#include "platform/window_input.h"

#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace qorm::platform {
namespace {

bool is_modifier(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER:
      return true;
    default:
      return false;
  }
}

// Keys a text field acts on by themselves (the ones that also type a
// character, such as letters and Space, act only with Ctrl held).
bool is_editing_key(int key) {
  return key == GLFW_KEY_ESCAPE || key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER || key == GLFW_KEY_TAB ||
         key == GLFW_KEY_BACKSPACE || key == GLFW_KEY_INSERT || key == GLFW_KEY_DELETE ||
         (key >= GLFW_KEY_RIGHT && key <= GLFW_KEY_END);  // arrows, page up/down, home, end
}

}  // namespace

void InputQueue::push_key(int key, bool down) { events_.push_back({Kind::Key, key, down}); }
void InputQueue::push_char(unsigned int codepoint) {
  events_.push_back({Kind::Char, static_cast<int>(codepoint)});
}
void InputQueue::push_button(int button, bool down, float x, float y) {
  events_.push_back({Kind::Button, button, down, x, y});
}
void InputQueue::push_scroll(float dx, float dy) { events_.push_back({Kind::Scroll, 0, false, dx, dy}); }

bool InputQueue::modifier_held() const {
  return key_down(GLFW_KEY_LEFT_CONTROL) || key_down(GLFW_KEY_RIGHT_CONTROL) || key_down(GLFW_KEY_LEFT_ALT) ||
         key_down(GLFW_KEY_RIGHT_ALT) || key_down(GLFW_KEY_LEFT_SUPER) || key_down(GLFW_KEY_RIGHT_SUPER);
}

void InputQueue::deliver(ImGuiIO& io) {
  std::array<bool, kKeys> key_changed{};
  std::array<bool, kButtons> button_changed{};
  bool had_char = false, had_action_press = false, had_key_press = false;
  std::optional<ImVec2> button_pointer;
  while (!events_.empty()) {
    const Event& e = events_.front();
    if (e.kind == Kind::Key) {
      if (e.code >= 0 && e.code < kKeys) {
        if (keys_[e.code] != e.down) {
          if (key_changed[e.code]) break;
          // ImGui reads the modifiers once per frame: one that changes after
          // a key went down waits, so the key is seen with the modifiers it
          // was pressed with (a quick Ctrl+Z on a slow frame).
          if (is_modifier(e.code) && had_key_press) break;
          const bool acts = e.down && (is_modifier(e.code) || is_editing_key(e.code) || modifier_held());
          if (acts && had_char) break;
          keys_[e.code] = e.down;
          key_changed[e.code] = true;
          had_key_press = had_key_press || (e.down && !is_modifier(e.code));
          had_action_press = had_action_press || acts;
        }
      }
    } else if (e.kind == Kind::Char) {
      if (had_action_press) break;
      io.AddInputCharacter(static_cast<unsigned int>(e.code));
      had_char = true;
    } else if (e.kind == Kind::Button) {
      if (e.code >= 0 && e.code < kButtons && buttons_[e.code] != e.down) {
        if (button_changed[e.code]) break;
        buttons_[e.code] = e.down;
        button_changed[e.code] = true;
        button_pointer = ImVec2(e.x, e.y);
      }
    } else {
      io.MouseWheelH += e.x;
      io.MouseWheel += e.y;
    }
    events_.pop_front();
  }
  for (int k = 0; k < kKeys && k < IM_ARRAYSIZE(io.KeysDown); ++k) io.KeysDown[k] = keys_[k];
  io.KeyCtrl = key_down(GLFW_KEY_LEFT_CONTROL) || key_down(GLFW_KEY_RIGHT_CONTROL);
  io.KeyShift = key_down(GLFW_KEY_LEFT_SHIFT) || key_down(GLFW_KEY_RIGHT_SHIFT);
  io.KeyAlt = key_down(GLFW_KEY_LEFT_ALT) || key_down(GLFW_KEY_RIGHT_ALT);
  io.KeySuper = key_down(GLFW_KEY_LEFT_SUPER) || key_down(GLFW_KEY_RIGHT_SUPER);
  for (int b = 0; b < kButtons && b < IM_ARRAYSIZE(io.MouseDown); ++b) io.MouseDown[b] = buttons_[b];
  if (button_pointer) io.MousePos = *button_pointer;
}

}  // namespace qorm::platform
