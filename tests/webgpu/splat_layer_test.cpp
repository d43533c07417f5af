// The cached splat layer on the software GPU: the copied layer gives the
// same pixels as drawing the splats straight into the target, an unchanged
// view is not drawn again, and a changed camera, place or scene is. The
// layer of a scene on the tile path matches the direct raster draw within
// the raster's 8-bit rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "gpu_renderer/splat_layer.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/sync.h"

namespace qorm {
namespace {

constexpr std::uint32_t kWidth = 64, kHeight = 48;

// Where the GUI draws the callback: viewport and scissor in target pixels.
struct Area {
  const char* name;
  std::array<float, 4> viewport;
  std::array<std::uint32_t, 4> scissor;
};

const Area kAreas[] = {
    {"whole target", {0, 0, 64, 48}, {0, 0, 64, 48}},
    {"fractional place", {10.5f, 7.25f, 40, 30}, {10, 7, 41, 31}},
    {"clipped by the scissor", {4, 4, 56, 40}, {12, 10, 30, 20}},
};

brisa::Gaussian splat(float x, float y, float z, float scale, std::array<std::uint8_t, 4> color) {
  brisa::Gaussian g{};
  g.rotation = {0, 0, 0, 1};
  g.position = {x, y, z};
  g.color = color;
  g.scale = {scale, scale * 0.6f, scale};
  return g;
}

// Overlapping, translucent splats: the picture depends on the blending
// over the background and on the back-to-front order.
brisa::Gaussians scene() {
  return {splat(0, 0, 0, 0.5f, {230, 200, 40, 160}), splat(0.3f, 0.2f, 0.4f, 0.35f, {40, 90, 230, 120}),
          splat(-0.4f, -0.1f, -0.3f, 0.45f, {200, 40, 60, 200}), splat(0.1f, -0.3f, 0.8f, 0.2f, {250, 250, 250, 90})};
}

ViewCamera moved(ViewCamera camera) {
  camera.view[12] += 0.35f;  // the camera slides sideways
  return camera;
}

class SplatLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::reset_validation_error_count();
    auto created = gpu::create_gpu_context();
    ASSERT_TRUE(created) << created.error();
    ctx_ = std::make_unique<gpu::GpuContext>(std::move(*created));
    device_ = std::make_shared<gpu::Device>(ctx_->device.clone());
    queue_ = std::make_shared<gpu::Queue>(ctx_->queue.clone());
    slot_ = std::make_shared<RendererSlot>();
    auto target = OffscreenTarget::create(*ctx_, kWidth, kHeight);
    ASSERT_TRUE(target) << target.error();
    target_.emplace(std::move(*target));
  }
  void TearDown() override { EXPECT_EQ(gpu::validation_error_count(), 0u); }

  // The raster path unless told otherwise: the bit-for-bit comparisons
  // below are about the raster layer, which hardware GPUs use.
  void load(const brisa::Gaussians& splats, const ViewCamera& camera = {}, DrawPath path = DrawPath::Raster) {
    auto r = GpuRenderer::create(ctx_->device, ctx_->queue, WGPUTextureFormat_RGBA8Unorm, splats, camera);
    ASSERT_TRUE(r) << r.error();
    chosen_ = r->path;
    r->path = path;
    slot_->renderer.emplace(std::move(*r));
  }

  // One GUI-like frame: prepare into the frame's encoder, then a pass on the
  // target cleared to the viewport background with the area's viewport and
  // scissor set around paint; read back.
  template <class Callback>
  std::vector<std::uint8_t> frame(Callback& callback, const Area& area) {
    if (slot_->renderer) slot_->renderer->viewport_size = {area.viewport[2], area.viewport[3]};
    gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx_->device.get(), nullptr));
    callback.prepare(encoder.get());
    target_->record_pass(encoder.get(), [&](WGPURenderPassEncoder pass) {
      const auto& v = area.viewport;
      const auto& s = area.scissor;
      wgpuRenderPassEncoderSetViewport(pass, v[0], v[1], v[2], v[3], 0.0f, 1.0f);
      wgpuRenderPassEncoderSetScissorRect(pass, s[0], s[1], s[2], s[3]);
      callback.paint(pass);
    });
    gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    const WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(ctx_->queue.get(), 1, &raw);
    EXPECT_TRUE(gpu::wait_idle(*ctx_));
    auto pixels = target_->read_pixels(*ctx_);
    EXPECT_TRUE(pixels) << pixels.error();
    return pixels ? *pixels : std::vector<std::uint8_t>();
  }

  std::vector<std::uint8_t> direct(const Area& area) {
    SplatPaintCallback callback(slot_, queue_);
    return frame(callback, area);
  }

  // As the window does it: a new callback each frame, the layer kept in the slot.
  std::vector<std::uint8_t> cached(const Area& area) {
    CachedSplatPaint callback(slot_, device_, queue_, WGPUTextureFormat_RGBA8Unorm);
    callback.place(area.viewport, area.scissor);
    return frame(callback, area);
  }

  std::uint64_t layer_renders() const { return slot_->layer ? slot_->layer->renders() : 0; }

  std::unique_ptr<gpu::GpuContext> ctx_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  std::shared_ptr<RendererSlot> slot_;
  std::optional<OffscreenTarget> target_;
  DrawPath chosen_ = DrawPath::Raster;  // what the bridge chose for the last load
};

std::size_t splat_pixels(const std::vector<std::uint8_t>& image) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.size(); i += 4)
    n += !(image[i] == kViewportBackground[0] && image[i + 1] == kViewportBackground[1] &&
           image[i + 2] == kViewportBackground[2] && image[i + 3] == 255);
  return n;
}

TEST_F(SplatLayerTest, CopiedLayerEqualsADirectDraw) {
  load(scene());
  for (const Area& area : kAreas) {
    SCOPED_TRACE(area.name);
    const auto fresh = direct(area);
    ASSERT_EQ(fresh.size(), std::size_t(kWidth) * kHeight * 4);
    EXPECT_GT(splat_pixels(fresh), 100u) << "the scene must be visible for the comparison to mean anything";
    EXPECT_EQ(cached(area), fresh);
  }
}

TEST_F(SplatLayerTest, UnchangedViewIsCopiedChangesAreDrawnAgain) {
  load(scene());
  const Area& area = kAreas[1];
  const auto first = cached(area);
  EXPECT_EQ(layer_renders(), 1u);
  EXPECT_EQ(cached(area), first);
  EXPECT_EQ(cached(area), first);
  EXPECT_EQ(layer_renders(), 1u) << "a repaint with the same view must only copy the layer";

  // A moved camera: drawn again, and the picture is the new view's.
  slot_->renderer->camera = moved(slot_->renderer->camera);
  const auto after_move = cached(area);
  EXPECT_EQ(layer_renders(), 2u);
  EXPECT_NE(after_move, first);
  EXPECT_EQ(after_move, direct(area));

  // Another place in the target (a resized side panel).
  const auto elsewhere = cached(kAreas[0]);
  EXPECT_EQ(layer_renders(), 3u);
  EXPECT_EQ(elsewhere, direct(kAreas[0]));

  // Another scene seen from the same camera.
  const ViewCamera camera = slot_->renderer->camera;
  load({splat(0, 0, 0, 0.6f, {20, 240, 90, 220})}, camera);
  const auto other_scene = cached(kAreas[0]);
  EXPECT_EQ(layer_renders(), 4u);
  EXPECT_EQ(other_scene, direct(kAreas[0]));
  EXPECT_NE(other_scene, elsewhere);
}

TEST_F(SplatLayerTest, TileLayerMatchesTheDirectDrawWithinRounding) {
  load(scene(), {}, DrawPath::Tiles);
  // This machine's adapter decides what the bridge would have drawn with.
  EXPECT_EQ(chosen_, ctx_->adapter_info.adapter_type == WGPUAdapterType_CPU ? DrawPath::Tiles : DrawPath::Raster);
  for (const Area& area : kAreas) {
    SCOPED_TRACE(area.name);
    const auto fresh = direct(area);  // the raster pipeline
    const auto tiled = cached(area);
    ASSERT_EQ(tiled.size(), fresh.size());
    EXPECT_GT(splat_pixels(tiled), 100u);
    // The raster pass rounds to 8 bits after each of its few blends, the
    // tile path once at the end: a step or two apart, nowhere more.
    int worst = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) worst = std::max(worst, std::abs(int(fresh[i]) - int(tiled[i])));
    EXPECT_LE(worst, 2);
  }
  // The layer is kept as on the raster path: a repaint only copies it.
  const std::uint64_t renders = layer_renders();
  cached(kAreas[2]);
  EXPECT_EQ(layer_renders(), renders);
}

TEST_F(SplatLayerTest, EmptySlotOrZeroSplatsCopyNothing) {
  EXPECT_EQ(splat_pixels(cached(kAreas[0])), 0u);
  EXPECT_FALSE(slot_->layer) << "no layer without a scene";
  load(scene());
  slot_->renderer->gaussian_count = 0;
  EXPECT_EQ(splat_pixels(cached(kAreas[0])), 0u);
  EXPECT_EQ(layer_renders(), 0u);
}

TEST_F(SplatLayerTest, WithoutAPlaceNothingIsDrawn) {
  load(scene());
  CachedSplatPaint callback(slot_, device_, queue_, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(splat_pixels(frame(callback, kAreas[0])), 0u);
  EXPECT_EQ(layer_renders(), 0u);
}

}  // namespace
}  // namespace qorm
