// The window's path video export on the software GPU, driven by its frame
// step: a finished MP4 and PNG sequence with their status texts, refused
// outputs that leave what was there, and a cancelled export that leaves
// nothing; frame 0 is the still from the first keyframe's camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/camera/camera_math.h"
#include "app/camera/path_commands.h"
#include "app/export/offscreen_scene.h"
#include "app/export/path_export.h"
#include "app/scene/scene_load.h"
#include "platform/video_writer.h"
#include "temp_folder.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace qorm {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PathExport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ctx = gpu::create_gpu_context();
    ASSERT_TRUE(ctx) << ctx.error();
    app_.gpu_context = std::make_shared<gpu::GpuContext>(std::move(*ctx));
    app_.gpu_device = std::make_shared<gpu::Device>(app_.gpu_context->device.clone());
    app_.gpu_queue = std::make_shared<gpu::Queue>(app_.gpu_context->queue.clone());
    app_.target_format = WGPUTextureFormat_BGRA8Unorm;
    app_.renderer = std::make_shared<RendererSlot>();
    std::ofstream(dir_ / "row.ply")
        << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "property float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\nproperty float opacity\n"
           "property float scale_0\nproperty float scale_1\nproperty float scale_2\nproperty float rot_0\n"
           "property float rot_1\nproperty float rot_2\nproperty float rot_3\nend_header\n"
           "-0.5 0 0 1.5 -1 -1 4 -2.5 -2.5 -2.5 1 0 0 0\n0 0 0 -1 1.5 -1 4 -2.5 -2.5 -2.5 1 0 0 0\n"
           "0.5 0 0 -1 -1 1.5 4 -2.5 -2.5 -2.5 1 0 0 0\n";
    app_.pending_load = dir_ / "row.ply";
    load_pending_scene(app_);
    ASSERT_TRUE(scene_loaded(app_)) << app_.status;
    // Two keyframes 2 s apart, from z = -3 towards the row and from the side.
    for (float x : {0.0f, 1.5f}) {
      ASSERT_TRUE(look_at({x, 0, -3}, {-x / 3, 0, 1}, {0, 1, 0}, app_.camera.view));
      add_current_view(app_);
    }
    app_.path_editor.video = VideoExportSettings{32, 24, 5, std::nullopt, true};
  }
  void TearDown() override { app_ = MainApp{}; }  // GPU objects before the device

  // Runs the frame step until the export has ended.
  void finish_export() {
    // The writing thread finishes on its own time: a window frame at most
    // every millisecond, for at most two minutes.
    for (int i = 0; i < 120000 && step_path_export(app_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(app_.export_job) << "the export did not end";
  }

  test::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  MainApp app_;
};

TEST_F(PathExport, PngSequencesAndMp4FilesWithTheirStatus) {
  app_.path_editor.video.mp4 = false;
  start_path_export(app_, dir_ / "frames");
  ASSERT_TRUE(app_.export_job) << app_.status;
  finish_export();
  EXPECT_EQ(app_.status, "Saved frames (11 frames)");
  std::vector<std::string> expected;
  for (int k = 0; k <= 10; ++k) expected.push_back((k < 10 ? "0000" : "000") + std::to_string(k) + ".png");
  EXPECT_EQ(files_in(dir_ / "frames"), expected);

  // Frame 0 is the still from the first keyframe's camera.
  auto target = OffscreenTarget::create(*app_.gpu_context, 32, 24);
  ASSERT_TRUE(target) << target.error();
  const CameraKeyframe& first = app_.path_editor.path.keyframes.front();
  auto still = draw_scene_offscreen(app_, *target, ViewCamera{first.view, first.fov_y, app_.camera.z_near,
                                                               app_.camera.z_far});
  ASSERT_TRUE(still) << still.error();
  int w = 0, h = 0, n = 0;
  stbi_uc* frame0 = stbi_load((dir_ / "frames" / "00000.png").string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(frame0, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(frame0, frame0 + w * h * 4), *still);
  stbi_image_free(frame0);

  // A typed length stretches the path: 4 s at 5 frames per second.
  app_.path_editor.video.seconds = 4.0f;
  start_path_export(app_, dir_ / "longer");
  finish_export();
  EXPECT_EQ(app_.status, "Saved longer (21 frames)");
  EXPECT_EQ(files_in(dir_ / "longer").size(), 21u);

  if (!platform::video_export_available()) GTEST_SKIP() << "no MP4 export in this build";
  app_.path_editor.video.mp4 = true;
  start_path_export(app_, dir_ / "fly");  // ".mp4" added
  finish_export();
  EXPECT_EQ(app_.status, "Saved fly.mp4 (21 frames)");
  EXPECT_GT(fs::file_size(dir_ / "fly.mp4"), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "fly.mp4.partial"));
}

TEST_F(PathExport, RefusedOutputsKeepWhatWasThere) {
  app_.path_editor.video.mp4 = false;
  fs::create_directories(dir_ / "full");
  std::ofstream(dir_ / "full" / "keep.txt") << "mine";
  start_path_export(app_, dir_ / "full");
  EXPECT_FALSE(app_.export_job);
  EXPECT_EQ(app_.status, "Error: the folder " + (dir_ / "full").string() + " is not empty");
  EXPECT_EQ(files_in(dir_ / "full"), std::vector<std::string>{"keep.txt"});

  if (!platform::video_export_available()) GTEST_SKIP() << "no MP4 export in this build";
  app_.path_editor.video = VideoExportSettings{33, 24, 5, std::nullopt, true};
  std::ofstream(dir_ / "old.mp4") << "an older film";
  start_path_export(app_, dir_ / "old.mp4");
  EXPECT_FALSE(app_.export_job);
  EXPECT_EQ(app_.status, "Error: MP4 needs an even width and height (got 33x24)");
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"full", "old.mp4", "row.ply"}));
}

TEST_F(PathExport, ACancelledExportLeavesNothing) {
  for (bool mp4 : {false, true}) {
    if (mp4 && !platform::video_export_available()) continue;
    SCOPED_TRACE(mp4 ? "MP4" : "PNG");
    app_.path_editor.video.mp4 = mp4;
    app_.path_editor.video.seconds = 600.0f;  // 3001 frames
    start_path_export(app_, dir_ / "long");
    ASSERT_TRUE(app_.export_job) << app_.status;
    for (int i = 0; i < 10000 && app_.export_job->next_frame < 10; ++i) step_path_export(app_);
    ASSERT_GE(app_.export_job->next_frame, 10u);
    EXPECT_NE(files_in(dir_), (std::vector<std::string>{"row.ply"})) << "nothing written yet";
    const std::string status = app_.status.text;
    cancel_path_export(app_);
    EXPECT_FALSE(app_.export_job);
    EXPECT_EQ(app_.status, status);
    EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"row.ply"}));
  }
}

}  // namespace
}  // namespace qorm
