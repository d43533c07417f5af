// The tile render stage on the headless device: its picture against the
// raster path's (the renderer's draw over a target cleared to the
// background) for the same projected records, on small generated scenes.
//
// The tile path composites front to back in f32 and stops at a pixel once
// less than 1/255 of its transmittance is left, then rounds once to 8 bits.
// The raster path into the 8-bit target rounds after every blend, which over
// several layers drifts by a few steps; so the reference is the same raster
// draw into a half-float target, rounded to 8 bits at the end. Against it
// every pixel is within 2 steps of 255: at most 1 from the early stop (what
// it leaves out is below 1/255), the rest from the half-float blending and
// the final rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/scene/half.h"
#include "brisa/scene/packing.h"
#include "brisa/gpu/tile_renderer.h"
#include "gpu_fixture.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"

namespace brisa {
namespace {

constexpr float kPi = 3.14159265358979f;

Gaussian splat(std::array<float, 3> pos, std::array<float, 3> scale, std::array<std::uint8_t, 4> color,
               float turn = 0.0f) {
  Gaussian g{};
  g.position = pos;
  g.rotation = {0, 0, std::sin(turn / 2), std::cos(turn / 2)};  // about the view axis
  g.scale = scale;
  g.color = color;
  return g;
}

// A deterministic heap of overlapping splats of mixed opacity and size.
Gaussians heap(int count, unsigned seed) {
  Gaussians out;
  unsigned s = seed;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1u << 24);
  };
  for (int i = 0; i < count; ++i) {
    const std::uint8_t alpha = std::uint8_t(20 + 235 * next());
    out.push_back(splat({next() * 2.4f - 1.2f, next() * 1.6f - 0.8f, -3.0f - 2.0f * next()},
                        {0.05f + 0.25f * next(), 0.05f + 0.2f * next(), 0.05f},
                        {std::uint8_t(255 * next()), std::uint8_t(255 * next()), std::uint8_t(255 * next()), alpha},
                        kPi * next()));
  }
  return out;
}

struct TileCase {
  std::string name;
  Gaussians splats;
  std::uint32_t width, height;
  std::uint64_t capacity = 0;  // pair capacity; 0: the default
  std::uint64_t least_pairs = 0;  // the view needs at least this many pairs
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

std::vector<TileCase> tile_cases() {
  return {
      {"overlapping_mixed_opacity", heap(60, 7), 96, 64},
      // Centres on tile corners and edges (16-pixel tiles of a 64 x 64 view).
      {"crossing_tile_borders",
       {splat({0, 0, -3}, {0.08f, 0.08f, 0.05f}, {250, 40, 40, 230}),
        splat({0.42f, 0, -3.2f}, {0.2f, 0.03f, 0.05f}, {40, 250, 40, 200}, 0.6f),
        splat({0, 0.42f, -2.8f}, {0.03f, 0.2f, 0.05f}, {40, 40, 250, 180}, -0.3f)},
       64, 64},
      // One splat far wider than a tile, behind a small one.
      {"splat_larger_than_many_tiles",
       {splat({0, 0, -4}, {1.5f, 0.9f, 0.05f}, {200, 180, 60, 255}, 0.3f),
        splat({0.2f, 0.1f, -3}, {0.1f, 0.1f, 0.05f}, {30, 30, 220, 140})},
       80, 80},
      // Neither side a multiple of the tile size.
      {"view_not_a_multiple_of_the_tile", heap(25, 3), 71, 45},
      // Opaque layers: the tile path stops at the front ones.
      {"opaque_stack",
       {splat({0, 0, -5}, {0.6f, 0.6f, 0.05f}, {255, 0, 0, 255}),
        splat({0, 0, -4}, {0.5f, 0.5f, 0.05f}, {0, 255, 0, 255}),
        splat({0, 0, -3}, {0.4f, 0.4f, 0.05f}, {0, 0, 255, 255})},
       48, 48},
      // Every splat behind the camera: empty tile lists.
      {"nothing_in_view", {splat({0, 0, 3}, {0.3f, 0.3f, 0.05f}, {255, 255, 255, 255})}, 40, 40},
      // More pairs than one sort block holds: the raster fallback draws.
      {"pairs_beyond_the_capacity", heap(600, 5), 256, 256, 1},
      // Lists over several chunks of the counting sort: each tile's records
      // stay in draw order across chunk borders.
      {"pairs_over_several_chunks", heap(6200, 9), 320, 320, 0, 3 * TileRenderer::kChunkPairs},
  };
}

class TileRenderTest : public testing::GpuFixture {
 protected:
  // The tile path's picture of the records of the last record_compute.
  testing::Image render_tiles(Viewer& viewer, TileRenderer& tiles, std::uint32_t width, std::uint32_t height) {
    const qorm::gpu::Texture target =
        qorm::gpu::create_texture_2d(device(), "tile test target", width, height, WGPUTextureFormat_RGBA8Unorm,
                                     WGPUTextureUsage_StorageBinding | WGPUTextureUsage_RenderAttachment |
                                         WGPUTextureUsage_CopySrc);
    qorm::gpu::TextureView view(wgpuTextureCreateView(target.get(), nullptr));
    TilePlacement place;
    place.width = width;
    place.height = height;
    place.viewport = {0, 0, float(width), float(height)};
    place.scissor = {0, 0, width, height};
    place.background = {testing::kBackground[0] / 255.0f, testing::kBackground[1] / 255.0f,
                        testing::kBackground[2] / 255.0f};
    auto enc = encoder();
    tiles.record(enc.get(), queue(), view.get(), place);
    submit(std::move(enc));
    testing::Image image{width, height, {}};
    auto pixels = qorm::gpu::read_texture_rgba8(ctx(), target.get(), width, height);
    EXPECT_TRUE(pixels) << pixels.error();
    image.rgba = pixels ? *pixels : std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0);
    (void)viewer;
    return image;
  }

  // The raster draw of the last record_compute into a half-float target
  // cleared to the background, rounded to 8 bits: RGB per pixel.
  // With `place`, the pass's viewport and scissor are the placement's.
  std::vector<int> float_raster(Viewer& viewer, std::uint32_t width, std::uint32_t height,
                                const TilePlacement* place = nullptr) {
    const qorm::gpu::Texture target =
        qorm::gpu::create_texture_2d(device(), "half-float target", width, height, WGPUTextureFormat_RGBA16Float,
                                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    qorm::gpu::TextureView view(wgpuTextureCreateView(target.get(), nullptr));
    const qorm::gpu::RenderPipeline pipeline =
        viewer.renderer().create_pipeline(device(), WGPUTextureFormat_RGBA16Float);
    const std::uint64_t padded_row = (8ull * width + 255) / 256 * 256;
    const qorm::gpu::Buffer pixels =
        buffer(padded_row * height, WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
    auto enc = encoder();
    {
      const WGPUColor background = {testing::kBackground[0] / 255.0, testing::kBackground[1] / 255.0,
                                    testing::kBackground[2] / 255.0, 1.0};
      qorm::gpu::RenderPassEncoder pass = qorm::gpu::begin_cleared_pass(enc.get(), "half-float pass", view.get(), background);
      if (place) {
        wgpuRenderPassEncoderSetViewport(pass.get(), place->viewport[0], place->viewport[1], place->viewport[2],
                                         place->viewport[3], 0, 1);
        wgpuRenderPassEncoderSetScissorRect(pass.get(), place->scissor[0], place->scissor[1], place->scissor[2],
                                            place->scissor[3]);
      }
      if (viewer.renderer().bind_group()) {
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, viewer.renderer().bind_group().get(), 0, nullptr);
        wgpuRenderPassEncoderDrawIndirect(pass.get(), viewer.indirect_args_buffer().get(), 0);
      }
      wgpuRenderPassEncoderEnd(pass.get());
    }
    WGPUTexelCopyTextureInfo src{};
    src.texture = target.get();
    src.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo dst{};
    dst.buffer = pixels.get();
    dst.layout.bytesPerRow = static_cast<std::uint32_t>(padded_row);
    dst.layout.rowsPerImage = height;
    const WGPUExtent3D extent{width, height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(enc.get(), &src, &dst, &extent);
    submit(std::move(enc));
    auto bytes = qorm::gpu::read_buffer(ctx(), pixels.get(), 0, padded_row * height);
    EXPECT_TRUE(bytes) << bytes.error();
    std::vector<int> rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          std::uint16_t h = 0;
          if (bytes) std::memcpy(&h, bytes->data() + y * padded_row + 8 * x + 2 * ch, 2);
          rgb.push_back(int(std::lround(std::clamp(half_to_float(h), 0.0f, 1.0f) * 255.0f)));
        }
      }
    }
    return rgb;
  }
};

class TileCases : public TileRenderTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(TileCases, MatchesTheRasterPicture) {
  const TileCase& c = GetParam();
  auto viewer = create_viewer(c.splats);
  ASSERT_TRUE(viewer) << viewer.error().message();
  TileRenderer tiles = TileRenderer::create(device(), viewer->buffers(), viewer->renderer(), c.capacity);
  ASSERT_TRUE(tiles.available());
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, c.width, c.height);
  const testing::Image raster = render(*viewer, cam);
  const std::vector<int> reference = float_raster(*viewer, c.width, c.height);
  const testing::Image tiled = render_tiles(*viewer, tiles, c.width, c.height);

  int worst = 0, worst_8bit = 0, changed = 0;
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const auto a = raster.at(x, y), b = tiled.at(x, y);
      for (int ch = 0; ch < 3; ++ch) {
        const int want = reference[(std::size_t{y} * c.width + x) * 3 + ch];
        worst = std::max(worst, std::abs(want - b[ch]));
        worst_8bit = std::max(worst_8bit, std::abs(a[ch] - b[ch]));
        if (std::abs(want - b[ch]) > 2 && c.capacity == 0)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << b[ch] << ", float raster "
                        << want << ", 8-bit raster " << a[ch];
      }
      ASSERT_EQ(b[3], 255) << "pixel (" << x << ", " << y << ")";
      changed += a != raster.at(0, 0);
    }
  }
  if (c.capacity == 0) {
    EXPECT_LE(worst, 2);
  }
  RecordProperty("largest_difference_to_8bit_raster", worst_8bit);
  // Whether the frame took the fallback is up to its pair count.
  auto count = qorm::gpu::read_buffer_as<std::uint32_t>(ctx(), tiles.pair_count_buffer().get(), 0, 4);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ((*count)[3] > tiles.pair_capacity(), c.capacity != 0) << (*count)[3] << " pairs";
  EXPECT_GE((*count)[3], c.least_pairs);
  if (c.capacity != 0) {
    EXPECT_EQ(worst_8bit, 0);  // the raster picture itself
  }
  // The scene drew something (except where nothing is in view).
  if (c.name != "nothing_in_view") {
    EXPECT_GT(changed, int(c.width * c.height / 20));
  } else {
    EXPECT_EQ(tiled.at(c.width / 2, c.height / 2), (std::array<int, 4>{13, 13, 20, 255}));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, TileCases, ::testing::ValuesIn(tile_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(TileRenderTest, PlacedViewportAndScissorMatchTheRasterPass) {
  // The splat layer's case: the viewport starts off the target's origin and
  // the scissor cuts it; pixels outside the scissor keep the background.
  const Gaussians splats = heap(30, 11);
  auto viewer = create_viewer(splats);
  ASSERT_TRUE(viewer) << viewer.error().message();
  TileRenderer tiles = TileRenderer::create(device(), viewer->buffers(), viewer->renderer());
  constexpr std::uint32_t kW = 90, kH = 70;
  const std::array<float, 4> viewport{7.0f, 5.0f, 72.0f, 56.0f};
  const std::array<std::uint32_t, 4> scissor{10, 8, 60, 50};
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, 72, 56);

  // The compute work, then the raster reference with the same viewport and
  // scissor.
  render(*viewer, cam);
  TilePlacement place{kW, kH, viewport, scissor, {13 / 255.0f, 13 / 255.0f, 20 / 255.0f}};
  const std::vector<int> reference = float_raster(*viewer, kW, kH, &place);

  const qorm::gpu::Texture tile_target =
      qorm::gpu::create_texture_2d(device(), "tile target", kW, kH, WGPUTextureFormat_RGBA8Unorm,
                                   WGPUTextureUsage_StorageBinding | WGPUTextureUsage_RenderAttachment |
                                       WGPUTextureUsage_CopySrc);
  qorm::gpu::TextureView tile_view(wgpuTextureCreateView(tile_target.get(), nullptr));
  {
    auto enc = encoder();
    tiles.record(enc.get(), queue(), tile_view.get(), place);
    submit(std::move(enc));
  }
  auto tiled = qorm::gpu::read_texture_rgba8(ctx(), tile_target.get(), kW, kH);
  ASSERT_TRUE(tiled) << tiled.error();

  int worst = 0, inside_changed = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::size_t i = (std::size_t{y} * kW + x) * 4;
      const bool inside = x >= scissor[0] && x < scissor[0] + scissor[2] && y >= scissor[1] && y < scissor[1] + scissor[3];
      for (int ch = 0; ch < 3; ++ch)
        worst = std::max(worst, std::abs(reference[(std::size_t{y} * kW + x) * 3 + ch] - int((*tiled)[i + ch])));
      if (!inside) {
        ASSERT_EQ((*tiled)[i], 13) << "pixel (" << x << ", " << y << ") outside the scissor";
        ASSERT_EQ((*tiled)[i + 2], 20) << "pixel (" << x << ", " << y << ") outside the scissor";
      } else {
        inside_changed += (*tiled)[i] != 13 || (*tiled)[i + 1] != 13 || (*tiled)[i + 2] != 20;
      }
    }
  }
  EXPECT_LE(worst, 2);
  EXPECT_GT(inside_changed, 300);
}

TEST_F(TileRenderTest, OtherDisplayModesAndHitQueriesAreDrawnByTheRasterFallback) {
  // The tile path draws splat mode without queries; any other frame must be
  // the raster picture itself, and a hit query must be answered.
  const Gaussians splats = heap(40, 21);
  constexpr std::uint32_t kW = 64, kH = 48;
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, kW, kH);
  struct Frame {
    const char* name;
    std::uint32_t mode;
    bool hit_query;
  };
  for (const Frame f : {Frame{"ellipse", kDisplayModeEllipse, false}, Frame{"point", kDisplayModePoint, false},
                        Frame{"hit query", kDisplayModeSplat, true}}) {
    SCOPED_TRACE(f.name);
    auto viewer = create_viewer(splats);
    ASSERT_TRUE(viewer) << viewer.error().message();
    TileRenderer tiles = TileRenderer::create(device(), viewer->buffers(), viewer->renderer());
    const GaussianTransform transform{1.0f, f.mode | (3u << 8)};
    write(viewer->buffers().gaussian_transform.get(), &transform, sizeof transform);
    Query query{};
    if (f.hit_query) {
      query.content_u32[0] = 1u << 24;
      query.content_f32 = {kW / 2.0f, kH / 2.0f, 0, 0};
    }
    write(viewer->buffers().query.get(), &query, sizeof query);
    const testing::Image raster = render(*viewer, cam);
    write_words(viewer->buffers().query_result_count.get(), std::array<std::uint32_t, 1>{0});
    const testing::Image tiled = render_tiles(*viewer, tiles, kW, kH);
    EXPECT_EQ(tiled.rgba, raster.rgba);
    if (f.hit_query) {
      EXPECT_GT(read_words(viewer->buffers().query_result_count.get(), 1)[0], 0u);
    }
  }
}

TEST_F(TileRenderTest, ListsGrowToAViewThatOutgrewThem) {
  // Lists of one sort block for a view that needs several: the first frame
  // is the raster fallback's; once its pair count has come back (the
  // instance's events), the lists hold it and the frames are the tiles'
  // again, the picture of lists that were large enough from the start.
  const Gaussians splats = heap(600, 5);
  constexpr std::uint32_t kW = 256, kH = 256;
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, kW, kH);
  auto viewer = create_viewer(splats);
  ASSERT_TRUE(viewer) << viewer.error().message();
  render(*viewer, cam);  // the compute work
  TileRenderer large = TileRenderer::create(device(), viewer->buffers(), viewer->renderer());
  const testing::Image wanted = render_tiles(*viewer, large, kW, kH);
  TileRenderer tiles = TileRenderer::create(device(), viewer->buffers(), viewer->renderer(), 1);
  const std::uint64_t small = tiles.pair_capacity();

  const auto needed = [&] {
    auto words = qorm::gpu::read_buffer_as<std::uint32_t>(ctx(), tiles.pair_count_buffer().get(), 0, 4);
    EXPECT_TRUE(words) << words.error();
    return words ? (*words)[3] : 0u;
  };
  testing::Image frame = render_tiles(*viewer, tiles, kW, kH);
  const std::uint32_t pairs = needed();
  ASSERT_GT(pairs, small);
  EXPECT_NE(frame.rgba, wanted.rgba);  // the 8-bit raster picture
  for (int i = 0; i < 4 && tiles.pair_capacity() == small; ++i) {
    wgpuInstanceProcessEvents(ctx().instance.get());
    frame = render_tiles(*viewer, tiles, kW, kH);
  }
  EXPECT_GE(tiles.pair_capacity(), pairs);
  EXPECT_LE(tiles.pair_capacity(), padded_key_count(pairs + pairs / 4));
  frame = render_tiles(*viewer, tiles, kW, kH);
  EXPECT_EQ(needed(), pairs);
  EXPECT_EQ(frame.rgba, wanted.rgba);
}

TEST_F(TileRenderTest, SceneWithoutSplatsHasNoTilePath) {
  auto viewer = create_viewer({});
  ASSERT_TRUE(viewer) << viewer.error().message();
  EXPECT_FALSE(TileRenderer::create(device(), viewer->buffers(), viewer->renderer()).available());
}

}  // namespace
}  // namespace brisa
