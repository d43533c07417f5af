// The viewport's reading of ImGui's input: which key, button and wheel state
// becomes which navigation input, frame by frame in a headless GUI.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/navigation/viewport_input.h"
#include "fake_frame.h"

namespace qorm {
namespace {

using testing::FakeFrame;
using testing::HeadlessGui;

// What one frame sets in ImGui's input before it starts.
struct FrameInput {
  std::vector<int> keys;  // GLFW keys held
  bool left = false, middle = false;
  ImVec2 pointer{400, 300};
  float wheel = 0;
};

// Runs the frames; the viewport area covers the whole 1280 x 800 display.
// `before_viewport` runs in each frame ahead of the viewport (for a text
// field). Returns the last frame's input.
NavInput run_frames(const std::vector<FrameInput>& frames, const std::function<void()>& before_viewport = {}) {
  HeadlessGui gui;
  FakeFrame frame;
  NavInput in;
  ImGuiIO& io = ImGui::GetIO();
  for (const FrameInput& f : frames) {
    for (bool& k : io.KeysDown) k = false;
    for (int k : f.keys) io.KeysDown[k] = true;
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT];
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL];
    io.MouseDown[ImGuiMouseButton_Left] = f.left;
    io.MouseDown[ImGuiMouseButton_Middle] = f.middle;
    io.MousePos = f.pointer;
    io.MouseWheel = f.wheel;
    gui.frame([&] {
      if (before_viewport) before_viewport();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 800));
      ImGui::Begin("##viewport", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      const bool clicked = ImGui::InvisibleButton(
          "##area", ImVec2(1280, 800),
          ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
      in = read_nav_input(frame, ViewportRect{0, 0, 1280, 800}, clicked);
      ImGui::End();
    });
  }
  return in;
}

std::string keys_text(const NavInput& in) {
  std::string s;
  if (in.key_w) s += "W";
  if (in.key_a) s += "A";
  if (in.key_s) s += "S";
  if (in.key_d) s += "D";
  if (in.key_space) s += "_";
  if (in.key_b_pressed) s += "b";
  if (in.key_esc_pressed) s += "e";
  if (in.ctrl) s += "c";
  if (in.shift) s += "s";
  return s;
}

TEST(ViewportInput, KeysButtonsAndWheel) {
  struct Case {
    const char* what;
    std::vector<FrameInput> frames;
    std::string keys;  // keys_text of the last frame
    bool primary = false, middle = false;
    float scroll = 0;
  };
  const Case cases[] = {
      {"nothing", {{}}, ""},
      {"W held", {{{GLFW_KEY_W}}}, "W"},
      {"A held", {{{GLFW_KEY_A}}}, "A"},
      {"S held", {{{GLFW_KEY_S}}}, "S"},
      {"D held", {{{GLFW_KEY_D}}}, "D"},
      {"Space held", {{{GLFW_KEY_SPACE}}}, "_"},
      {"W and D held with Shift", {{{GLFW_KEY_W, GLFW_KEY_D, GLFW_KEY_LEFT_SHIFT}}}, "WDs"},
      {"Ctrl held", {{{GLFW_KEY_LEFT_CONTROL}}}, "c"},
      {"other letters do nothing", {{{GLFW_KEY_Q, GLFW_KEY_E, GLFW_KEY_UP}}}, ""},
      {"B goes down", {{}, {{GLFW_KEY_B}}}, "b"},
      {"B held: pressed only in its first frame", {{}, {{GLFW_KEY_B}}, {{GLFW_KEY_B}}}, ""},
      {"Esc goes down", {{}, {{GLFW_KEY_ESCAPE}}}, "e"},
      {"left button", {{.left = true}}, "", true, false},
      {"middle button", {{.middle = true}}, "", false, true},
      {"wheel away from the user zooms in: positive", {{.wheel = 1}}, "", false, false, kPointsPerScrollLine},
      {"wheel towards the user: negative", {{.wheel = -2}}, "", false, false, -2 * kPointsPerScrollLine},
  };
  for (const Case& c : cases) {
    const NavInput in = run_frames(c.frames);
    EXPECT_EQ(keys_text(in), c.keys) << c.what;
    EXPECT_EQ(in.primary_down, c.primary) << c.what;
    EXPECT_EQ(in.middle_down, c.middle) << c.what;
    EXPECT_EQ(in.scroll_y, c.scroll) << c.what;
    EXPECT_EQ(in.viewport.width, 1280.0f) << c.what;
  }
}

// The motion of the frame in which a button goes down happened before the
// press: no drag in that frame, a drag from the next one.
TEST(ViewportInput, TheFrameOfThePressIsNoDrag) {
  const FrameInput up{.pointer = {400, 300}};
  const FrameInput pressed{.middle = true, .pointer = {480, 300}};
  const FrameInput held{.middle = true, .pointer = {500, 310}};
  NavInput in = run_frames({up, pressed});
  EXPECT_TRUE(in.middle_down);
  EXPECT_FALSE(in.dragging) << "the press frame";
  in = run_frames({up, pressed, held});
  EXPECT_TRUE(in.dragging);
  EXPECT_EQ(in.pointer_delta, (std::array<float, 2>{20, 10}));
  in = run_frames({up, FrameInput{.left = true}, FrameInput{}});
  EXPECT_TRUE(in.primary_clicked) << "press and release over the viewport";
  EXPECT_TRUE(in.any_button_released);
}

// While a text field has the keyboard (ImGui then sets io.WantTextInput for
// the frame; the window test types into the real preset field), the
// letters and Ctrl type or edit there and move nothing.
TEST(ViewportInput, NoNavigationKeysWhileATextFieldHasTheKeyboard) {
  auto field_active = [] { ImGui::GetIO().WantTextInput = true; };
  const std::vector<int> all = {GLFW_KEY_W, GLFW_KEY_A, GLFW_KEY_S, GLFW_KEY_D, GLFW_KEY_SPACE,
                                GLFW_KEY_LEFT_CONTROL};
  EXPECT_EQ(keys_text(run_frames({{}, {all}}, field_active)), "");
  EXPECT_EQ(keys_text(run_frames({{}, {{GLFW_KEY_B, GLFW_KEY_ESCAPE, GLFW_KEY_LEFT_SHIFT}}}, field_active)), "s")
      << "Shift still reaches the mouse navigation";
  EXPECT_EQ(keys_text(run_frames({{}, {all}})), "WASD_c") << "without the field";
}

}  // namespace
}  // namespace qorm
