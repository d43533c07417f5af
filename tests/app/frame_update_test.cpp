// The frame update's steps, run whole in a headless GUI context.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/frame_update.h"
#include "app/ui/side_panel.h"
#include "app/ui/text_table.h"
#include "app/ui/top_bar.h"
#include "fake_frame.h"
#include "platform/utf8_text.h"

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

TEST_F(FrameUpdate, DroppedSceneStartsLoadingInTheFrameOfTheDrop) {
  frame_.drops = {std::filesystem::path("/tmp/notes.txt"), std::filesystem::path("/tmp/qorm-missing.ply"),
                  std::filesystem::path("/tmp/other.ply")};
  run();  // no device in this MainApp: the load reports it and consumes the path
  EXPECT_FALSE(app_.pending_load);
  EXPECT_EQ(app_.status, "Error: No WebGPU device is available");
  EXPECT_FALSE(scene_loaded(app_));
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
  const platform::RepaintRequest repaint = frame_.repaint_request();
  run();  // the first frame fits the camera's aspect to the viewport
  repaint.take();
  run();
  EXPECT_FALSE(repaint.take()) << "an idle window waits for input";
  app_.current_file = "scene.ply";  // a scene is shown
  run();
  EXPECT_FALSE(repaint.take()) << "a still scene waits for input too";
  app_.nav_mode = NavMode::Fps;
  ImGui::GetIO().KeysDown[GLFW_KEY_W] = true;
  run();
  EXPECT_TRUE(repaint.take()) << "a held key moves the camera frame by frame";
  EXPECT_FALSE(repaint.take()) << "taking the request clears it";
  run();
  EXPECT_TRUE(repaint.take());
  ImGui::GetIO().KeysDown[GLFW_KEY_W] = false;
  run();
  EXPECT_FALSE(repaint.take()) << "released: the camera rests";
}

TEST(RepaintRequest, ACopyHandedToAnotherThreadAsksTheFrame) {
  FakeFrame frame;
  std::thread([request = frame.repaint_request()] { request.request(); }).join();
  EXPECT_TRUE(frame.repaint_request().take());
  EXPECT_FALSE(frame.repaint_request().take());
  frame.request_repaint();
  EXPECT_TRUE(frame.repaint_request().take());
}

TEST_F(FrameUpdate, RunningPredictionKeepsFramesComingThroughItsSpinner) {
  const platform::RepaintRequest repaint = frame_.repaint_request();
  app_.setup_state = SetupState::ready();
  std::promise<void> release;
  auto worker = Worker<PredictResult>::spawn([done = release.get_future().share()]() -> PredictResult {
    done.wait();
    return unexpected(std::string("Cancelled"));
  });
  ASSERT_TRUE(worker);
  app_.predict_thread = std::move(*worker);
  run();
  EXPECT_TRUE(repaint.take()) << "the busy spinner asks the frame for the next one";
  release.set_value();
  app_.predict_thread->join();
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
  app_.current_file = "scene.ply";  // a scene is shown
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
    const Utf8Char c = decode_utf8(text.substr(i));
    if (c.code_point != U' ') out += c.length == 1 ? c.code_point : U'?';
    i += c.length;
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
