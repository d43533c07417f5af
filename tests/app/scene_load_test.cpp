// The scene load on the software GPU: each failure's status text, the
// success report, and what a failing second load keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <span>
#include <mutex>
#include <unistd.h>

#include "app/edit/scene_edit.h"
#include "app/frame_update.h"
#include "app/scene/load_gaussians.h"
#include "app/camera/scene_framing.h"
#include "app/camera/view_camera.h"
#include "app/scene/scene_load.h"
#include "fake_frame.h"
#include "app/ui/viewport.h"
#include "gpu_renderer/camera_record.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/splat_edits.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/sync.h"
#include "brisa/scene/ply_metadata.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;

// An ASCII splat file whose splats sit at the given x positions.
std::string ascii_ply(std::initializer_list<float> xs) {
  std::string s = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(xs.size()) +
                  "\nproperty float x\nproperty float y\nproperty float z\n"
                  "property float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n"
                  "property float opacity\nproperty float scale_0\nproperty float scale_1\n"
                  "property float scale_2\nproperty float rot_0\nproperty float rot_1\n"
                  "property float rot_2\nproperty float rot_3\nend_header\n";
  for (float x : xs) s += std::to_string(x) + " 0 0 0.5 0.5 0.5 2 -3 -3 -3 1 0 0 0\n";
  return s;
}

class SceneLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qorm_scene_load_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    gpu::reset_validation_error_count();
    auto ctx = gpu::create_gpu_context();
    ASSERT_TRUE(ctx) << ctx.error();
    ctx_ = std::make_unique<gpu::GpuContext>(std::move(*ctx));
    app_.gpu_device = std::make_shared<gpu::Device>(ctx_->device.clone());
    app_.gpu_queue = std::make_shared<gpu::Queue>(ctx_->queue.clone());
    app_.target_format = WGPUTextureFormat_BGRA8Unorm;
    app_.renderer = std::make_shared<RendererSlot>();
  }
  void TearDown() override {
    app_ = MainApp{};  // GPU objects before the device
    EXPECT_EQ(gpu::validation_error_count(), 0u);
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  void load(const fs::path& path) {
    app_.pending_load = path;
    load_pending_scene(app_);
    EXPECT_FALSE(app_.pending_load) << "the waiting path is consumed in every case";
  }
  std::optional<std::uint32_t> slot_count() {
    std::lock_guard lock(app_.renderer->mutex);
    if (!app_.renderer->renderer) return std::nullopt;
    return app_.renderer->renderer->gaussian_count;
  }
  static CameraState fitted(const fs::path& path) {
    auto meta = brisa::read_ply_metadata(path);
    return fit_camera(meta ? *meta : brisa::PlyMetadata{}, scene_radius(*load_gaussians(path)));
  }

  fs::path dir_;
  std::unique_ptr<gpu::GpuContext> ctx_;
  MainApp app_;
};

TEST_F(SceneLoad, NothingWaitingDoesNothing) {
  load_pending_scene(app_);
  EXPECT_EQ(app_.status, "");
  EXPECT_FALSE(scene_loaded(app_));
}

TEST_F(SceneLoad, MissingGpuHandlesAreReportedBeforeAnyRead) {
  const auto path = file("two.ply", ascii_ply({-1, 1}));
  const CameraState camera = app_.camera;
  app_.gpu_queue.reset();
  load(path);
  EXPECT_EQ(app_.status, "Error: The WebGPU queue is not available");
  app_.gpu_device.reset();
  load(path);
  EXPECT_EQ(app_.status, "Error: No WebGPU device is available");
  EXPECT_FALSE(scene_loaded(app_));
  EXPECT_FALSE(app_.current_file);
  EXPECT_EQ(app_.camera.view, camera.view);
}

TEST_F(SceneLoad, SuccessShowsTheSceneAndReportsItsSize) {
  const auto path = file("two.ply", ascii_ply({-1, 1}));
  load(path);
  EXPECT_EQ(app_.status, "Loaded two.ply (2 gaussians)");
  EXPECT_TRUE(scene_loaded(app_));
  EXPECT_EQ(app_.current_file, path);
  EXPECT_EQ(slot_count(), 2u);
  const CameraState want = fitted(path);
  EXPECT_EQ(app_.camera.view, want.view);
  EXPECT_EQ(app_.camera.fov_y, want.fov_y);
  EXPECT_EQ(app_.camera.z_far, want.z_far);
}

TEST_F(SceneLoad, FailuresKeepTheSceneShown) {
  const auto first = file("first.ply", ascii_ply({-1, 0, 1}));
  load(first);
  ASSERT_EQ(app_.status, "Loaded first.ply (3 gaussians)");
  const CameraState first_camera = app_.camera;

  load(dir_ / "missing.ply");
  EXPECT_EQ(app_.status, "Error: Cannot open file: No such file or directory (os error 2)");

  load(file("bad.ply", "this is not a ply file\n"));
  EXPECT_EQ(app_.status,
            "Error: PLY parse error: Line 1: Expected magic number 'ply'.\n"
            "\tString: 'this is not a ply file\n'\n"
            "\tError: at column 1: expected one of 'ply', 'format', 'comment', 'obj_info', 'element', 'property', "
            "'end_header', found 'this'");
  EXPECT_EQ(app_.camera.view, first_camera.view) << "read failures leave the camera";

  // A GPU failure leaves the camera too: the fitted one is kept only with
  // the scene it belongs to.
  const auto wide = file("wide.ply", ascii_ply({-50, 50}));
  app_.pending_load = wide;
  load_pending_scene(app_, [](const MainApp&, std::span<const brisa::PackedGaussian>, const CameraState&)
                               -> Expected<GpuRenderer, std::string> {
    return unexpected(std::string("Viewer creation failed: out of test memory"));
  });
  EXPECT_EQ(app_.status, "Error: Viewer creation failed: out of test memory");
  EXPECT_EQ(app_.camera.z_far, first_camera.z_far);
  EXPECT_EQ(app_.camera.view, first_camera.view);

  EXPECT_EQ(app_.current_file, first);
  EXPECT_EQ(slot_count(), 3u);
  EXPECT_TRUE(scene_loaded(app_));
}

TEST_F(SceneLoad, SecondSceneReplacesTheFirst) {
  load(file("a.ply", ascii_ply({0})));
  load(file("b.ply", ascii_ply({0, 1, 2, 3})));
  EXPECT_EQ(app_.status, "Loaded b.ply (4 gaussians)");
  EXPECT_EQ(slot_count(), 4u);
  EXPECT_EQ(app_.current_file, dir_ / "b.ply");
}

TEST_F(SceneLoad, ZeroSplatsKeepTheSceneShown) {
  const auto first = file("a.ply", ascii_ply({0, 1}));
  load(first);
  const CameraState camera = app_.camera;
  const auto path = file("empty.ply", ascii_ply({}));
  load(path);
  EXPECT_EQ(app_.status, "Error: empty.ply holds no splats");
  EXPECT_EQ(app_.current_file, first);
  EXPECT_EQ(slot_count(), 2u);
  EXPECT_EQ(app_.camera.view, camera.view);
  EXPECT_EQ(app_.camera.z_far, camera.z_far);
}

TEST_F(SceneLoad, FramesHandTheCameraAndAPaintCallbackToTheRenderer) {
  testing::HeadlessGui gui;
  testing::FakeFrame frame;
  app_.pending_load = file("two.ply", ascii_ply({-1, 1}));
  gui.frame([&] { update(app_, frame); });  // starts the load on the loading thread
  wait_for_scene_load(app_);
  frame.callbacks.clear();
  gui.frame([&] { update(app_, frame); });  // shows it, then lays out the viewport
  ASSERT_TRUE(scene_loaded(app_)) << app_.status;
  ASSERT_EQ(frame.callbacks.size(), 1u);
  const auto& cb = frame.callbacks[0];
  EXPECT_EQ(cb.min.x, 310.0f);  // right of the side panel
  EXPECT_EQ(cb.min.y, 40.0f);   // below the top bar
  EXPECT_EQ(cb.max.x, 1280.0f);
  EXPECT_EQ(cb.max.y, 800.0f);
  {
    std::lock_guard lock(app_.renderer->mutex);
    const GpuRenderer& r = *app_.renderer->renderer;
    EXPECT_EQ(r.viewport_size[0], 970.0f);
    EXPECT_EQ(r.viewport_size[1], 760.0f);
    EXPECT_EQ(r.camera.view, app_.camera.view);
    EXPECT_FLOAT_EQ(app_.camera.aspect, 970.0f / 760.0f);
  }
  // The callback records into a frame's encoder and pass without GPU errors.
  const gpu::Texture target = gpu::create_texture_2d(ctx_->device.get(), "frame target", 1280, 800,
                                                     WGPUTextureFormat_BGRA8Unorm, WGPUTextureUsage_RenderAttachment);
  gpu::TextureView view(wgpuTextureCreateView(target.get(), nullptr));
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx_->device.get(), nullptr));
  // As the GUI renderer does: the place (viewport, and the pass's whole-target scissor), then prepare.
  ASSERT_TRUE(cb.callback.place);
  cb.callback.place({310, 40, 970, 760}, {0, 0, 1280, 800});
  cb.callback.prepare(encoder.get());
  gpu::RenderPassEncoder pass = gpu::begin_cleared_pass(encoder.get(), "frame pass", view.get(), {0, 0, 0, 0});
  wgpuRenderPassEncoderSetViewport(pass.get(), 310, 40, 970, 760, 0, 1);
  cb.callback.paint(pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx_->queue.get(), 1, &raw);
  EXPECT_TRUE(gpu::wait_idle(*ctx_));
}

// One opaque pure-red splat, worked by hand and drawn the way a frame draws
// it: through the paint callback into the window's own BGRA8 format, then
// read back. The callback's splat layer holds the viewport background under
// the splats and replaces the target's blue there. The centre pixel is red
// (a swapped channel shows blue there, a lost alpha lets the background
// through) and a pixel ten standard deviations away is the viewport
// background.
TEST_F(SceneLoad, AnOpaqueRedSplatIsRedInTheWindowsFormat) {
  // At (0, 0, 2), on the axis of the photograph's camera (the default
  // metadata). f_dc far beyond the colour range clamps to exactly 1 and 0;
  // opacity 20 is 1 to eight bytes. Scale: e^scale world units on each axis.
  auto red_splat = [&](float scale) {
    const std::string log_scale = std::to_string(std::log(scale));
    return file("red.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                           "property float z\nproperty float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n"
                           "property float opacity\nproperty float scale_0\nproperty float scale_1\n"
                           "property float scale_2\nproperty float rot_0\nproperty float rot_1\n"
                           "property float rot_2\nproperty float rot_3\nend_header\n"
                           "0 0 2 4 -4 -4 20 " + log_scale + " " + log_scale + " " + log_scale + " 1 0 0 0\n");
  };
  constexpr float kWidth = 970, kHeight = 760;  // the viewport of a 1280 x 800 window
  // The framing does not depend on the splat's size: distance and focal
  // length in pixels (half the projection's y scale times the height).
  const CameraState camera = fitted(red_splat(0.1f));
  const float depth = -(camera.view[10] * 2.0f + camera.view[14]);  // of the splat at (0, 0, 2)
  ASSERT_GT(depth, 0.0f) << "the splat lies in front of the camera";
  const float focal_px = 0.5f * (1.0f / std::tan(camera.fov_y / 2.0f)) * kHeight;
  // A splat of about 20 pixels' standard deviation on screen (the 0.3
  // pixel² low-pass widens it a little).
  const float scale = 20.0f * depth / focal_px;
  const auto path = red_splat(scale);
  const float sigma_px = std::sqrt((focal_px * scale / depth) * (focal_px * scale / depth) + 0.3f);

  testing::HeadlessGui gui;
  testing::FakeFrame frame;
  app_.pending_load = path;
  gui.frame([&] { update(app_, frame); });  // starts the background load
  wait_for_scene_load(app_);
  frame = testing::FakeFrame{};
  gui.frame([&] { update(app_, frame); });  // shows the scene and paints it
  ASSERT_EQ(app_.status, "Loaded red.ply (1 gaussians)");
  ASSERT_EQ(frame.callbacks.size(), 1u);
  const auto& cb = frame.callbacks[0];
  ASSERT_EQ(cb.max.x - cb.min.x, kWidth);
  ASSERT_EQ(cb.max.y - cb.min.y, kHeight);

  const gpu::Texture target =
      gpu::create_texture_2d(ctx_->device.get(), "frame target", 1280, 800, WGPUTextureFormat_BGRA8Unorm,
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
  gpu::TextureView view(wgpuTextureCreateView(target.get(), nullptr));
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx_->device.get(), nullptr));
  ASSERT_TRUE(cb.callback.place);
  cb.callback.place({cb.min.x, cb.min.y, kWidth, kHeight}, {0, 0, 1280, 800});
  cb.callback.prepare(encoder.get());
  gpu::RenderPassEncoder pass = gpu::begin_cleared_pass(encoder.get(), "frame pass", view.get(), {0, 0, 1, 1});
  wgpuRenderPassEncoderSetViewport(pass.get(), cb.min.x, cb.min.y, kWidth, kHeight, 0, 1);
  cb.callback.paint(pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx_->queue.get(), 1, &raw);
  const auto pixels = gpu::read_texture_rgba8(*ctx_, target.get(), 1280, 800);
  ASSERT_TRUE(pixels) << pixels.error();
  // BGRA bytes of the pixel at (x, y) as {R, G, B, A}.
  auto rgba = [&](int x, int y) {
    const std::uint8_t* p = pixels->data() + (static_cast<std::size_t>(y) * 1280 + x) * 4;
    return std::array<int, 4>{p[2], p[1], p[0], p[3]};
  };
  const int cx = static_cast<int>(cb.min.x + kWidth / 2), cy = static_cast<int>(cb.min.y + kHeight / 2);
  const auto centre = rgba(cx, cy);  // half a pixel from the splat's centre: alpha above 0.999
  EXPECT_GE(centre[0], 254) << "red";
  EXPECT_EQ(centre[1], 0) << "green";
  EXPECT_EQ(centre[2], 0) << "blue";
  EXPECT_EQ(centre[3], 255) << "alpha";
  const int far = static_cast<int>(std::ceil(10.0f * sigma_px));
  ASSERT_LT(far, kHeight / 2) << "the far pixels lie inside the viewport";
  for (auto [x, y] : {std::pair(cx + far, cy), std::pair(cx - far, cy), std::pair(cx, cy + far), std::pair(cx, cy - far)}) {
    EXPECT_EQ(rgba(x, y), (std::array<int, 4>{13, 13, 20, 255})) << "viewport background at " << x << ", " << y;
  }
  // Between the two: still red-dominated at one standard deviation.
  const auto one_sigma = rgba(cx + static_cast<int>(sigma_px), cy);
  EXPECT_GT(one_sigma[0], one_sigma[2]) << "red over blue at one standard deviation";
}

// A scene big enough for several reads of the loading thread.
std::string many_splats(int n) {
  std::string s = ascii_ply({});
  const std::string head = "element vertex 0\n";
  s.replace(s.find(head), head.size(), "element vertex " + std::to_string(n) + "\n");
  for (int i = 0; i < n; ++i) s += std::to_string(i % 97) + " 0 1 0.5 0.5 0.5 2 -3 -3 -3 1 0 0 0\n";
  return s;
}

class BackgroundLoad : public SceneLoad {
 protected:
  void SetUp() override {
    SceneLoad::SetUp();
    load(file("first.ply", ascii_ply({-1, 0, 1})));
    ASSERT_EQ(app_.status, "Loaded first.ply (3 gaussians)");
    first_camera_ = app_.camera;
  }
  void TearDown() override {
    ::unsetenv("QORM_TEST_READ_DELAY_MS");
    wait_for_scene_load(app_);
    SceneLoad::TearDown();
  }
  // The first scene, its camera, file and status, all still shown.
  void expect_first_scene_shown(const std::string& status = "Loaded first.ply (3 gaussians)") {
    EXPECT_EQ(slot_count(), 3u);
    EXPECT_EQ(app_.current_file, dir_ / "first.ply");
    EXPECT_EQ(app_.camera.view, first_camera_.view);
    EXPECT_EQ(app_.camera.z_far, first_camera_.z_far);
    EXPECT_EQ(app_.status, status);
  }
  CameraState first_camera_;
};

TEST_F(BackgroundLoad, ThePreviousSceneStaysUntilTheNewOneIsReady) {
  const auto second = file("second.ply", many_splats(3000));
  app_.pending_load = second;
  update_scene_load(app_);
  ASSERT_TRUE(app_.scene_job);
  EXPECT_FALSE(app_.pending_load);
  expect_first_scene_shown();
  wait_for_scene_load(app_);
  expect_first_scene_shown();  // nothing changes before the UI thread takes it
  EXPECT_FLOAT_EQ(app_.scene_job->progress->fraction(), 1.0f);
  EXPECT_EQ(app_.scene_job->progress->total(), fs::file_size(second));
  update_scene_load(app_);
  EXPECT_FALSE(app_.scene_job);
  EXPECT_EQ(app_.status, "Loaded second.ply (3000 gaussians)");
  EXPECT_EQ(slot_count(), 3000u);
  EXPECT_EQ(app_.current_file, second);
  EXPECT_EQ(app_.camera.z_far, fitted(second).z_far);
}

TEST_F(BackgroundLoad, FailureAndCancelLeaveTheSceneAndItsCamera) {
  app_.pending_load = dir_ / "missing.ply";
  update_scene_load(app_);
  wait_for_scene_load(app_);
  update_scene_load(app_);
  EXPECT_EQ(app_.status.text.rfind("Error: Cannot open file: ", 0), 0u) << app_.status;
  EXPECT_EQ(app_.status.kind, StatusKind::Error);
  expect_first_scene_shown(app_.status.text);

  ::setenv("QORM_TEST_READ_DELAY_MS", "20", 1);
  app_.status = Status::info("Loaded first.ply (3 gaussians)");
  app_.pending_load = file("slow.ply", many_splats(3000));  // about 15 reads of 20 ms
  update_scene_load(app_);
  ASSERT_TRUE(app_.scene_job);
  const auto progress = app_.scene_job->progress;
  cancel_scene_load(app_);
  EXPECT_TRUE(progress->cancelled());
  wait_for_scene_load(app_);
  EXPECT_LT(progress->fraction(), 1.0f) << "the read stopped early";
  update_scene_load(app_);
  EXPECT_FALSE(app_.scene_job);
  expect_first_scene_shown();
}

TEST_F(BackgroundLoad, ASecondOpenReplacesTheLoadThatIsWaiting) {
  ::setenv("QORM_TEST_READ_DELAY_MS", "20", 1);
  app_.pending_load = file("a.ply", many_splats(3000));
  update_scene_load(app_);
  ASSERT_TRUE(app_.scene_job);
  const auto a_progress = app_.scene_job->progress;
  app_.pending_load = file("b.ply", ascii_ply({0, 1, 2, 3}));
  update_scene_load(app_);
  EXPECT_TRUE(a_progress->cancelled());
  EXPECT_TRUE(app_.pending_load) << "b waits until a's thread has ended";
  wait_for_scene_load(app_);
  update_scene_load(app_);  // a ends unseen, b starts
  ASSERT_TRUE(app_.scene_job);
  EXPECT_EQ(app_.scene_job->path, dir_ / "b.ply");
  expect_first_scene_shown();
  wait_for_scene_load(app_);
  update_scene_load(app_);
  EXPECT_EQ(app_.status, "Loaded b.ply (4 gaussians)");
  EXPECT_EQ(slot_count(), 4u);
}

}  // namespace
}  // namespace qorm

namespace qorm {
namespace {

// Where the splat at world `p` lands in a viewport seen through `camera`
// (viewport coordinates: origin top-left, y down).
std::array<float, 2> screen_of(const CameraState& camera, float width, float height, std::array<float, 3> p) {
  const brisa::CameraRecord r = camera_record(view_camera(camera), width, height);
  auto mul = [](const std::array<float, 16>& m, std::array<float, 4> v) {
    std::array<float, 4> o{};
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) o[row] += m[k * 4 + row] * v[k];
    return o;
  };
  const auto clip = mul(r.proj, mul(r.view, {p[0], p[1], p[2], 1.0f}));
  return {(clip[0] / clip[3] + 1.0f) * 0.5f * width, (1.0f - clip[1] / clip[3]) * 0.5f * height};
}

// The selection tools' requests and the panel's commands on a real scene:
// the undo steps hold what the GPU selected, and the GPU holds every step's
// sets after undo and redo.
TEST_F(SceneLoad, SelectionsAndEditsKeepTheStepsAndTheGpuEqual) {
  app_.gpu_context = std::make_shared<gpu::GpuContext>(
      gpu::GpuContext{ctx_->instance.clone(), ctx_->adapter.clone(), ctx_->device.clone(), ctx_->queue.clone(),
                      ctx_->adapter_limits, ctx_->device_limits, ctx_->adapter_info});
  load(file("row.ply", ascii_ply({-0.5f, 0.0f, 0.5f})));
  ASSERT_EQ(slot_count(), 3u) << app_.status;
  app_.camera = CameraState{};  // from z = -3 towards the row
  constexpr float kW = 400, kH = 300;
  update_renderer_slot(app_, kW, kH);
  std::array<std::array<float, 2>, 3> at;
  for (int i = 0; i < 3; ++i) at[i] = screen_of(app_.camera, kW, kH, {-0.5f + 0.5f * i, 0, 0});
  auto gpu_bits = [&](bool deleted) {
    auto bits = deleted ? read_deleted_bits(*app_.renderer, *app_.gpu_context)
                        : read_selection_bits(*app_.renderer, *app_.gpu_context);
    EXPECT_TRUE(bits) << bits.error();
    return bits ? *bits : SplatBits{};
  };
  auto expect_synced = [&](std::uint32_t selected, std::uint32_t deleted, const char* step) {
    EXPECT_EQ(app_.edits.current().selected, SplatBits{selected}) << step;
    EXPECT_EQ(app_.edits.current().deleted, SplatBits{deleted}) << step;
    EXPECT_EQ(gpu_bits(false), SplatBits{selected}) << step;
    EXPECT_EQ(gpu_bits(true), SplatBits{deleted}) << step;
  };

  // A box around splat 0 alone.
  const RectShape box{{at[0][0] - 10, at[0][1] - 10}, {at[0][0] + 10, at[0][1] + 10}};
  run_gesture_step(app_, GestureStep{{{box, SelectOp::Set}}, true});
  expect_synced(0b001, 0, "box");
  // A click on splat 2 adds it; a brush stroke over splat 0 with remove takes it away.
  run_gesture_step(app_, GestureStep{{{PointShape{at[2]}, SelectOp::Add}}, true});
  expect_synced(0b101, 0, "click");
  run_gesture_step(app_, GestureStep{{{StrokeShape{at[0], at[0], 5}, SelectOp::Remove}}, true});
  expect_synced(0b100, 0, "brush");
  run_edit_command(app_, EditCommand::DeleteSelected);
  expect_synced(0, 0b100, "delete");
  // A deleted splat answers no query: a box over everything selects the rest.
  run_gesture_step(app_, GestureStep{{{RectShape{{0, 0}, {kW, kH}}, SelectOp::Set}}, true});
  expect_synced(0b011, 0b100, "box over all");
  EXPECT_EQ(app_.edits.kept_count(), 2u);

  run_edit_command(app_, EditCommand::Undo);
  run_edit_command(app_, EditCommand::Undo);
  expect_synced(0b100, 0, "two undos");
  run_edit_command(app_, EditCommand::Redo);
  expect_synced(0, 0b100, "redo");

  // A stroke whose last frame brings no piece still makes one step.
  run_gesture_step(app_, GestureStep{{{StrokeShape{at[1], at[1], 5}, SelectOp::Add}}, false});
  run_gesture_step(app_, GestureStep{{}, true});
  expect_synced(0b010, 0b100, "stroke ending without a piece");
  run_edit_command(app_, EditCommand::Undo);
  expect_synced(0, 0b100, "its undo");

  // Another scene starts without steps or selection.
  load(file("row2.ply", ascii_ply({1.0f, 2.0f})));
  EXPECT_FALSE(app_.edits.can_undo());
  EXPECT_EQ(app_.edits.splat_count(), 2u);
  expect_synced(0, 0, "new scene");
}

}  // namespace
}  // namespace qorm
