// The window's input between frames. ImGui 1.86 samples the keyboard and the
// mouse buttons once per frame, so a key pressed and released between two
// slow frames, or a Ctrl+A followed by typing, would be seen late, out of
// order or not at all. The window's callbacks queue every key, character,
// mouse button and wheel event here instead, and each frame hands ImGui the
// events that fit one frame, in order:
//   - at most one transition of the same key or button per frame (a tap
//     shows as down for one frame and up in the next);
//   - characters and key presses that act on a text field (editing and
//     modifier keys, any key while Ctrl, Alt or Super is held) do not share
//     a frame, since ImGui takes a frame's characters before its keys;
//   - the modifiers ImGui reads (io.KeyCtrl and the others) follow the keys,
//     and a modifier does not change in the frame after a key went down in
//     it, so the key is seen with the modifiers it was pressed with.
// Whatever stays queued goes to the next frames.
#pragma once
#include <array>
#include <deque>
#include <optional>

#include <imgui.h>

namespace qorm::platform {

class InputQueue {
 public:
  // A GLFW key code went down or up (auto-repeat events are not queued:
  // ImGui repeats held keys itself).
  void push_key(int key, bool down);
  void push_char(unsigned int codepoint);
  // A mouse button went down or up with the pointer at (x, y), window points.
  void push_button(int button, bool down, float x, float y);
  void push_scroll(float dx, float dy);

  bool empty() const { return events_.empty(); }

  // Call between the platform backend's new frame and ImGui::NewFrame:
  // writes the keys, modifiers and buttons of this frame into `io` and adds
  // its characters and wheel motion. When a button event was handed over,
  // the pointer is placed where that event happened.
  void deliver(ImGuiIO& io);

  bool key_down(int key) const { return key >= 0 && key < kKeys && keys_[key]; }

 private:
  static constexpr int kKeys = 512;  // ImGui 1.86's io.KeysDown size
  static constexpr int kButtons = 5;
  enum class Kind { Key, Char, Button, Scroll };
  struct Event {
    Kind kind;
    int code = 0;  // key, button or codepoint
    bool down = false;
    float x = 0, y = 0;  // pointer for buttons, motion for the wheel
  };
  bool modifier_held() const;

  std::deque<Event> events_;
  std::array<bool, kKeys> keys_{};
  std::array<bool, kButtons> buttons_{};
};

}  // namespace qorm::platform
