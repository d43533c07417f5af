// The frame update's steps, run whole in a headless GUI context.
#include <gtest/gtest.h>

#include <map>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/frame_update.h"
#include "app/ui/side_panel.h"
#include "app/ui/text_table.h"
#include "app/ui/top_bar.h"
#include "fake_frame.h"
#include "platform/window_repaint.h"

namespace qorm {
namespace {

using testing::FakeFrame;
using testing::HeadlessGui;

class FrameUpdate : public ::testing::Test {
 protected:
  void run() {
    gui_.frame([&] { update(app_, frame_); });
  }
  HeadlessGui gui_;
  FakeFrame frame_;
  MainApp app_;
};

TEST_F(FrameUpdate, DroppedSceneWaitsForTheNextUpdate) {
  frame_.drops = {std::filesystem::path("/tmp/notes.txt"), std::filesystem::path("/tmp/qorm-missing.ply"),
                  std::filesystem::path("/tmp/other.ply")};
  run();
  EXPECT_EQ(app_.pending_load, std::filesystem::path("/tmp/qorm-missing.ply"));
  EXPECT_EQ(app_.status, "") << "nothing is loaded in the frame of the drop";
  run();  // no device in this MainApp: the load reports it and consumes the path
  EXPECT_FALSE(app_.pending_load);
  EXPECT_EQ(app_.status, "Error: No WebGPU device is available");
  EXPECT_FALSE(app_.scene_loaded);
  EXPECT_FALSE(app_.current_file);
}

TEST_F(FrameUpdate, DropReplacesAWaitingPathOnlyWithAPly) {
  app_.pending_load = std::filesystem::path("/tmp/waiting.ply");
  app_.gpu_device.reset();
  frame_.drops = {std::filesystem::path("/tmp/readme.md")};
  gui_.frame([&] { take_dropped_scene(app_, frame_); });
  EXPECT_EQ(app_.pending_load, std::filesystem::path("/tmp/waiting.ply"));
  frame_.drops = {std::filesystem::path("/tmp/new.ply")};
  gui_.frame([&] { take_dropped_scene(app_, frame_); });
  EXPECT_EQ(app_.pending_load, std::filesystem::path("/tmp/new.ply"));
}

TEST_F(FrameUpdate, StaleCaptureIsReleasedThenShown) {
  app_.nav_mode = NavMode::Blender;
  app_.mouse_captured = true;
  run();
  EXPECT_FALSE(app_.mouse_captured);
  EXPECT_EQ(frame_.requests, (std::vector<std::string>{"grab none", "visible"}));
  frame_.requests.clear();
  run();
  EXPECT_TRUE(frame_.requests.empty()) << "released once";
}

// A still scene costs no frames: only a moving camera (here a held W in
// first-person mode) asks for the next one, and the request ends with the key.
TEST_F(FrameUpdate, RepaintOnlyWhileTheCameraMoves) {
  run();  // the first frame fits the camera's aspect to the viewport
  platform::take_repaint_request();
  run();
  EXPECT_FALSE(platform::take_repaint_request()) << "an idle window waits for input";
  app_.scene_loaded = true;
  run();
  EXPECT_FALSE(platform::take_repaint_request()) << "a still scene waits for input too";
  app_.nav_mode = NavMode::Fps;
  ImGui::GetIO().KeysDown[GLFW_KEY_W] = true;
  run();
  EXPECT_TRUE(platform::take_repaint_request()) << "a held key moves the camera frame by frame";
  run();
  EXPECT_TRUE(platform::take_repaint_request());
  ImGui::GetIO().KeysDown[GLFW_KEY_W] = false;
  run();
  EXPECT_FALSE(platform::take_repaint_request()) << "released: the camera rests";
}

TEST_F(FrameUpdate, LogoRegisteredOnceAndRetriedAfterAFailure) {
  frame_.texture_creation_fails = true;
  run();
  EXPECT_FALSE(app_.logo_texture);
  frame_.texture_creation_fails = false;
  run();
  run();
  ASSERT_EQ(frame_.textures.size(), 1u);
  EXPECT_EQ(frame_.textures[0].name, "qorm_logo");
  EXPECT_EQ(frame_.textures[0].width, 1254u);
  EXPECT_EQ(frame_.textures[0].height, 1254u);
  EXPECT_EQ(frame_.textures[0].bytes, 1254u * 1254u * 4u);
  EXPECT_TRUE(app_.logo_texture);
}

TEST_F(FrameUpdate, ViewportSetsTheAspectAndPaintsNothingWithoutAScene) {
  run();
  const float width = 1280.0f - kSidePanelDefaultWidth, height = 800.0f - kTopBarHeight;
  EXPECT_FLOAT_EQ(app_.camera.aspect, width / height);
  EXPECT_TRUE(frame_.callbacks.empty());
}

TEST_F(FrameUpdate, SceneWithoutQueueNavigatesButRegistersNoCallback) {
  app_.scene_loaded = true;
  const auto before = app_.camera.view;
  run();
  EXPECT_TRUE(frame_.callbacks.empty());
  EXPECT_EQ(app_.camera.view, before) << "no input, no movement";
}

// The text a frame drew, read back from its draw lists: each glyph's quad is
// found by its texture coordinates in the font atlas. Spaces draw nothing;
// a character the font lacks draws its fallback glyph, '?'.
std::u32string drawn_text() {
  const ImFont* font = ImGui::GetFont();
  std::map<std::pair<float, float>, char32_t> by_corner;
  for (const ImFontGlyph& g : font->Glyphs) by_corner.emplace(std::pair(g.U0, g.V0), g.Codepoint);
  std::u32string text;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 1 < v.Size; ++i) {
      const auto found = by_corner.find(std::pair(v[i].uv.x, v[i].uv.y));
      if (found == by_corner.end() || v[i + 1].uv.y != v[i].uv.y || v[i + 1].uv.x <= v[i].uv.x) continue;
      text += found->second;
      i += 3;  // the glyph's other corners
    }
  }
  return text;
}

// `text` as drawn with the default font: no spaces, '?' for what it lacks.
std::u32string as_drawn(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (c != ' ') out += len == 1 ? static_cast<char32_t>(c) : U'?';
    i += len;
  }
  return out;
}

TEST_F(FrameUpdate, LanguageIsEnglishAtStartAndTheTableFollowsIt) {
  const TextTable& en = text_table(Language::English);
  const TextTable& zh = text_table(Language::Chinese);
  auto shows = [](const std::u32string& drawn, const UiText& t) {
    return drawn.find(as_drawn(t.view())) != std::u32string::npos;
  };
  EXPECT_EQ(app_.language, Language::English);
  run();
  std::u32string drawn = drawn_text();
  for (const UiText* t : {&en.preview_heading, &en.open_ply, &en.presets_heading, &en.open_or_drop}) {
    EXPECT_TRUE(shows(drawn, *t)) << "English text missing: " << t->view();
  }
  EXPECT_FALSE(shows(drawn, zh.open_ply));

  app_.language = Language::Chinese;
  run();  // all panels lay out with the Chinese table
  drawn = drawn_text();
  for (const UiText* t : {&zh.preview_heading, &zh.open_ply, &zh.presets_heading, &zh.open_or_drop}) {
    EXPECT_TRUE(shows(drawn, *t)) << "Chinese text missing: " << t->view();
  }
  for (const UiText* t : {&en.preview_heading, &en.open_ply, &en.presets_heading, &en.open_or_drop}) {
    EXPECT_FALSE(shows(drawn, *t)) << "English text still shown: " << t->view();
  }
}

}  // namespace
}  // namespace qorm
