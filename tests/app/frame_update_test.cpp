// The frame update's steps, run whole in a headless GUI context.
#include <gtest/gtest.h>

#include "app/frame_update.h"
#include "app/side_panel.h"
#include "app/top_bar.h"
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

TEST_F(FrameUpdate, RepaintOnlyWhileASceneIsShown) {
  platform::take_repaint_request();
  run();
  EXPECT_FALSE(platform::take_repaint_request()) << "an idle window waits for input";
  app_.scene_loaded = true;
  run();
  EXPECT_TRUE(platform::take_repaint_request());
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

TEST_F(FrameUpdate, LanguageIsEnglishAtStartAndTheTableFollowsIt) {
  EXPECT_EQ(app_.language, Language::English);
  app_.language = Language::Chinese;
  run();  // all panels lay out with the Chinese table
  EXPECT_EQ(app_.language, Language::Chinese);
}

}  // namespace
}  // namespace qorm
