// The window's input queue: which events each frame hands to ImGui, so that
// quick taps, shortcuts and typing arrive whole and in order however slow
// the frames are.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "fake_frame.h"
#include "platform/window_input.h"

namespace qorm {
namespace {

using platform::InputQueue;

// One frame's input as ImGui sees it: held keys (letters, "Ctrl", "Esc",
// "Bksp"), then the characters in quotes, then the left button and the
// wheel when they are set.
std::string frame_text(const ImGuiIO& io) {
  std::string s;
  for (int k = GLFW_KEY_A; k <= GLFW_KEY_Z; ++k) {
    if (io.KeysDown[k]) s += static_cast<char>(k);
  }
  if (io.KeysDown[GLFW_KEY_ESCAPE]) s += "Esc";
  if (io.KeysDown[GLFW_KEY_BACKSPACE]) s += "Bksp";
  if (io.KeyCtrl) s += "Ctrl";
  s += "'";
  for (ImWchar c : io.InputQueueCharacters) s += static_cast<char>(c);
  s += "'";
  if (io.MouseDown[0]) s += " L@" + std::to_string(static_cast<int>(io.MousePos.x));
  if (io.MouseWheel != 0) s += " wheel " + std::to_string(static_cast<int>(io.MouseWheel));
  return s;
}

// Delivers frames until the queue is empty; the frames' texts.
std::vector<std::string> frames(const std::function<void(InputQueue&)>& events) {
  testing::HeadlessGui gui;
  InputQueue queue;
  events(queue);
  std::vector<std::string> out;
  for (int n = 0; n < 20 && !queue.empty(); ++n) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-1, -1);
    queue.deliver(io);
    out.push_back(frame_text(io));
    gui.frame([] {});  // NewFrame takes the characters and the wheel
  }
  return out;
}

void tap(InputQueue& q, int key, char c = 0) {
  q.push_key(key, true);
  if (c) q.push_char(static_cast<unsigned char>(c));
  q.push_key(key, false);
}

TEST(WindowInput, EventsBetweenTwoFramesArriveFrameByFrame) {
  struct Case {
    const char* what;
    std::function<void(InputQueue&)> events;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a quick tap is down for one frame", [](InputQueue& q) { tap(q, GLFW_KEY_ESCAPE); }, {"Esc''", "''"}},
      {"Ctrl+A, then typing: the shortcut first, Ctrl up before the characters",
       [](InputQueue& q) {
         q.push_key(GLFW_KEY_LEFT_CONTROL, true);
         tap(q, GLFW_KEY_A);
         q.push_key(GLFW_KEY_LEFT_CONTROL, false);
         tap(q, GLFW_KEY_H, 'h');
         tap(q, GLFW_KEY_I, 'i');
       },
       {"ACtrl''", "H'h'", "I'i'", "''"}},
      {"characters without keys share a frame", [](InputQueue& q) {
         for (char c : std::string("abc")) q.push_char(static_cast<unsigned char>(c));
       },
       {"'abc'"}},
      {"an editing key after a character waits for the next frame",
       [](InputQueue& q) {
         q.push_char('x');
         tap(q, GLFW_KEY_BACKSPACE);
         q.push_char('y');
       },
       {"'x'", "Bksp''", "'y'"}},
      {"a click is a press and a release where it happened",
       [](InputQueue& q) {
         q.push_button(0, true, 120, 40);
         q.push_button(0, false, 125, 40);
       },
       {"'' L@120", "''"}},
      {"wheel notches of one frame add up", [](InputQueue& q) {
         q.push_scroll(0, 1);
         q.push_scroll(0, 2);
       },
       {"'' wheel 3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames(c.events), c.expected) << c.what;
}

// Ctrl went down in one frame; Z and the release of Ctrl arrive before the
// next: Z is seen with Ctrl held, and Ctrl goes up a frame later.
TEST(WindowInput, AModifierReleasedRightAfterAKeyWaitsForTheNextFrame) {
  testing::HeadlessGui gui;
  InputQueue queue;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(-1, -1);
  std::vector<std::string> seen;
  queue.push_key(GLFW_KEY_LEFT_CONTROL, true);
  queue.deliver(io);
  seen.push_back(frame_text(io));
  gui.frame([] {});
  queue.push_key(GLFW_KEY_Z, true);
  queue.push_key(GLFW_KEY_LEFT_CONTROL, false);
  queue.push_key(GLFW_KEY_Z, false);
  for (int n = 0; n < 5 && !queue.empty(); ++n) {
    queue.deliver(io);
    seen.push_back(frame_text(io));
    gui.frame([] {});
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl''", "ZCtrl''", "''"}));
}

}  // namespace
}  // namespace qorm
