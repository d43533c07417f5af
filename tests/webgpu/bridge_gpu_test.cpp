// The GPU bridge on the software GPU: GpuRenderer creation and the
// prepare/paint steps, drawn offscreen and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/camera/view_camera.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/readback.h"

namespace qorm {
namespace {

brisa::Gaussian splat_at(float x, float y, float z, float scale) {
  brisa::Gaussian g{};
  g.rotation = {0, 0, 0, 1};
  g.position = {x, y, z};
  g.color = {230, 200, 40, 255};
  g.scale = {scale, scale, scale};
  return g;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::reset_validation_error_count();
    auto created = gpu::create_gpu_context();
    ASSERT_TRUE(created) << created.error();
    ctx_ = std::make_unique<gpu::GpuContext>(std::move(*created));
    queue_ = std::make_shared<gpu::Queue>(ctx_->queue.clone());
    slot_ = std::make_shared<RendererSlot>();
  }
  void TearDown() override { EXPECT_EQ(gpu::validation_error_count(), 0u); }

  // Loads `splats` into the slot with the default camera.
  void load(const brisa::Gaussians& splats, const ViewCamera& camera = {}) {
    auto r = GpuRenderer::create(ctx_->device, ctx_->queue, WGPUTextureFormat_RGBA8Unorm, splats, camera);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->gaussian_count, splats.size());
    EXPECT_EQ(r->viewport_size, (std::array<float, 2>{1280, 720}));
    slot_->renderer.emplace(std::move(*r));
  }

  // Draws one frame into a width x height target; viewport_size set to it.
  // `splats_per_submit` as for OffscreenTarget::render_frame.
  std::vector<std::uint8_t> draw(std::uint32_t width, std::uint32_t height, std::uint32_t splats_per_submit = 0) {
    if (slot_->renderer) slot_->renderer->viewport_size = {float(width), float(height)};
    auto target = OffscreenTarget::create(*ctx_, width, height);
    EXPECT_TRUE(target) << target.error();
    SplatPaintCallback callback(slot_, queue_);
    auto done = target->render_frame(*ctx_, callback, 120000, splats_per_submit);
    EXPECT_TRUE(done) << done.error();
    auto pixels = target->read_pixels(*ctx_);
    EXPECT_TRUE(pixels) << pixels.error();
    return pixels ? *pixels : std::vector<std::uint8_t>();
  }

  std::unique_ptr<gpu::GpuContext> ctx_;
  std::shared_ptr<gpu::Queue> queue_;
  std::shared_ptr<RendererSlot> slot_;
};

bool is_background(const std::vector<std::uint8_t>& image, std::size_t i) {
  return image[4 * i] == 13 && image[4 * i + 1] == 13 && image[4 * i + 2] == 20 && image[4 * i + 3] == 255;
}

std::size_t drawn_pixels(const std::vector<std::uint8_t>& image) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < image.size() / 4; ++i) n += !is_background(image, i);
  return n;
}

// The bridge's default camera is the application's: a new scene and the
// bridge's own tests see the same view.
TEST(ViewCamera, MatchesTheApplicationCamera) {
  const CameraState app;
  const ViewCamera handed = view_camera(app);
  const ViewCamera plain;
  EXPECT_EQ(handed.view, plain.view);
  EXPECT_EQ(handed.fov_y, plain.fov_y);
  EXPECT_EQ(handed.z_near, plain.z_near);
  EXPECT_EQ(handed.z_far, plain.z_far);
}

TEST_F(BridgeTest, EmptySlotDrawsOnlyTheBackground) {
  const auto image = draw(32, 16);
  ASSERT_EQ(image.size(), 32u * 16 * 4);
  EXPECT_EQ(drawn_pixels(image), 0u);
}

TEST_F(BridgeTest, ZeroCountRecordsNothing) {
  load({splat_at(0, 0, 0, 0.2f)});
  slot_->renderer->gaussian_count = 0;  // the bridge must not record the stages
  EXPECT_EQ(drawn_pixels(draw(32, 32)), 0u);
}

TEST_F(BridgeTest, SplatInFrontOfTheCameraIsDrawnAtTheCentre) {
  load({splat_at(0, 0, 0, 0.1f)});  // the default camera looks at the origin from 3 units
  const std::uint32_t w = 64, h = 64;
  const auto image = draw(w, h);
  ASSERT_EQ(image.size(), std::size_t(w) * h * 4);
  EXPECT_FALSE(is_background(image, (h / 2) * w + w / 2));
  EXPECT_TRUE(is_background(image, 0));
  EXPECT_TRUE(is_background(image, std::size_t(w) * h - 1));
}

// A round splat stays round in a 2:1 viewport: the aspect comes from the
// viewport size, never from the camera's aspect field.
TEST_F(BridgeTest, AspectFollowsTheViewportSize) {
  CameraState camera;
  camera.aspect = 0.3f;
  load({splat_at(0, 0, 0, 0.15f)}, view_camera(camera));
  slot_->renderer->camera = view_camera(camera);
  const std::uint32_t w = 128, h = 64;
  const auto image = draw(w, h);
  ASSERT_EQ(image.size(), std::size_t(w) * h * 4);
  int min_x = w, max_x = -1, min_y = h, max_y = -1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (!is_background(image, std::size_t(y) * w + x)) {
        min_x = std::min<int>(min_x, x), max_x = std::max<int>(max_x, x);
        min_y = std::min<int>(min_y, y), max_y = std::max<int>(max_y, y);
      }
  ASSERT_GE(max_x, 0) << "nothing drawn";
  const int width = max_x - min_x + 1, height = max_y - min_y + 1;
  EXPECT_LT(height, int(h)) << "the splat should fit in the image";
  EXPECT_NEAR(width, height, 2);
  EXPECT_NEAR((min_x + max_x) / 2.0, (w - 1) / 2.0, 1.0);
  EXPECT_NEAR((min_y + max_y) / 2.0, (h - 1) / 2.0, 1.0);
}

// A frame drawn in ranges of a few splats per submission is the picture of
// one draw: every visible splat once, in the same back-to-front order, the
// target cleared once. The splats overlap, half transparent, at distinct
// depths (so the order is fixed), and some lie outside the view, so the
// visible count (read back) is below the scene's.
TEST_F(BridgeTest, FrameDrawnInRangesIsTheFrameDrawnAtOnce) {
  brisa::Gaussians splats;
  for (int i = 0; i < 40; ++i) {
    brisa::Gaussian g = splat_at(0.1f * float(i % 7) - 0.3f, 0.1f * float(i % 5) - 0.2f, 0.04f * float(i), 0.25f);
    g.color = {std::uint8_t(40 + 5 * i), std::uint8_t(250 - 6 * i), std::uint8_t(90 + (i % 3) * 60), 128};
    splats.push_back(g);
  }
  for (int i = 0; i < 9; ++i) splats.push_back(splat_at(50.0f + float(i), 0, 0, 0.1f));  // off to the side
  load(splats);
  slot_->renderer->path = DrawPath::Raster;  // ranges are the raster pipeline's
  const std::uint32_t w = 48, h = 40;
  const auto whole = draw(w, h);
  ASSERT_GT(drawn_pixels(whole), 300u);
  for (const std::uint32_t per_submit : {1u, 3u, 39u, 40u, 41u, 4096u}) {
    SCOPED_TRACE(per_submit);
    EXPECT_EQ(draw(w, h, per_submit), whole);
  }
  // The count read back is this frame's: a view that sees none of the
  // splats draws (and clears to) the background only.
  slot_->renderer->camera.view[14] = 3.0f;  // the camera moves past the splats: all behind it
  EXPECT_EQ(drawn_pixels(draw(w, h, 3)), 0u);
  EXPECT_EQ(drawn_pixels(draw(w, h)), 0u);
}

// Tile lists sized to the view take less memory than the default ones and
// draw the same picture (a view that needs more pairs than the smallest
// lists would otherwise take the raster fallback: not the same picture).
TEST_F(BridgeTest, TileListsFittedToTheViewDrawTheSamePicture) {
  brisa::Gaussians splats;
  for (int i = 0; i < 1200; ++i) {
    brisa::Gaussian g = splat_at(0.08f * float(i % 40) - 1.6f, 0.08f * float(i / 40) - 1.2f, 0.001f * float(i), 0.12f);
    g.color = {std::uint8_t(i % 256), std::uint8_t(255 - i / 5), 120, 160};
    splats.push_back(g);
  }
  load(splats);
  slot_->renderer->path = DrawPath::Tiles;
  if (!slot_->renderer->viewer.has_tile_path()) GTEST_SKIP() << "no tile path for this scene";
  const std::uint32_t w = 256, h = 192;
  const auto with_default_lists = draw(w, h);
  ASSERT_GT(drawn_pixels(with_default_lists), 500u);
  const std::uint64_t default_capacity = slot_->renderer->viewer.tile_renderer()->pair_capacity();

  load(splats);  // a new scene: its tile stage is made by the fitting
  slot_->renderer->path = DrawPath::Tiles;
  slot_->renderer->viewport_size = {float(w), float(h)};
  auto target = OffscreenTarget::create(*ctx_, w, h);
  ASSERT_TRUE(target) << target.error();
  SplatPaintCallback callback(slot_, queue_);
  auto fitted = target->fit_tile_lists(*ctx_, callback);
  ASSERT_TRUE(fitted) << fitted.error();
  const brisa::TileRenderer& tiles = *slot_->renderer->viewer.tile_renderer();
  auto needed = gpu::read_buffer_as<std::uint32_t>(*ctx_, tiles.pair_count_buffer().get(),
                                                   brisa::TileRenderer::kNeededPairsOffset, 1);
  ASSERT_TRUE(needed) << needed.error();
  EXPECT_GT(needed->front(), 8000u);  // splats reach several tiles each: lists of several sort blocks
  EXPECT_GE(tiles.pair_capacity(), needed->front());
  EXPECT_LT(tiles.pair_capacity(), default_capacity);
  EXPECT_EQ(draw(w, h), with_default_lists);
}

// A view whose pairs exceed the limit given is drawn in bands of tile rows
// (each binned and composited alone, in lists sized for the largest): the
// same picture as the whole frame. 250 rows of pixels: the last band ends
// in a part tile row.
TEST_F(BridgeTest, TileFrameDrawnInBandsIsTheWholeFrame) {
  brisa::Gaussians splats;
  for (int i = 0; i < 1500; ++i) {
    brisa::Gaussian g = splat_at(0.06f * float(i % 50) - 1.5f, 0.1f * float(i / 50) - 1.5f, 0.001f * float(i), 0.15f);
    g.color = {std::uint8_t(i % 256), std::uint8_t(255 - i / 6), std::uint8_t(60 + i % 120), 150};
    splats.push_back(g);
  }
  load(splats);
  slot_->renderer->path = DrawPath::Tiles;
  if (!slot_->renderer->viewer.has_tile_path()) GTEST_SKIP() << "no tile path for this scene";
  const std::uint32_t w = 200, h = 250;
  const auto whole = draw(w, h);
  ASSERT_GT(drawn_pixels(whole), 20000u);

  slot_->renderer->viewport_size = {float(w), float(h)};
  auto target = OffscreenTarget::create(*ctx_, w, h);
  ASSERT_TRUE(target) << target.error();
  SplatPaintCallback callback(slot_, queue_);
  ASSERT_TRUE(target->fit_tile_lists(*ctx_, callback));
  EXPECT_TRUE(target->tile_bands().empty());  // no limit: one band
  const std::uint64_t needed = slot_->renderer->viewer.tile_renderer()->pair_capacity();

  ASSERT_TRUE(target->fit_tile_lists(*ctx_, callback, needed / 4));
  const auto& bands = target->tile_bands();
  ASSERT_GE(bands.size(), 4u);
  EXPECT_EQ(bands.front()[0], 0u);
  EXPECT_EQ(bands.back()[1], 16u);  // ceil(250 / 16) rows of tiles
  for (std::size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i][0], bands[i - 1][1]);
  EXPECT_LT(slot_->renderer->viewer.tile_renderer()->pair_capacity(), needed);
  auto done = target->render_frame(*ctx_, callback);
  ASSERT_TRUE(done) << done.error();
  auto banded = target->read_pixels(*ctx_);
  ASSERT_TRUE(banded) << banded.error();
  EXPECT_EQ(*banded, whole);
}

}  // namespace
}  // namespace qorm
