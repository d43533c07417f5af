// Selection and hiding through the Viewer on the headless device: rectangle
// and brush selections combined step by step into the selection bits (on a
// whole scene and on one split over several bindings), picking the splat
// drawn at a point, hidden splats neither selected, picked nor drawn, the
// highlight in both draw paths, and the query back to none afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/selection_query.h"
#include "brisa/gpu/viewer.h"
#include "gpu_fixture.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"

namespace brisa {
namespace {

constexpr std::uint32_t kWidth = 160, kHeight = 120;

CameraRecord scene_camera() { return testing::make_camera(testing::identity_matrix(), 1.0f, kWidth, kHeight); }

// An opaque-enough splat whose centre is seen at viewport point `at` from
// `depth` in front of the camera (behind it for a negative depth), drawn
// about `sigma_px` pixels wide (one standard deviation).
Gaussian splat_at(std::array<float, 2> at, float depth, std::array<std::uint8_t, 4> color, float sigma_px = 2.5f) {
  const CameraRecord camera = scene_camera();
  const float fx = camera.proj[0] * kWidth / 2, fy = camera.proj[5] * kHeight / 2;
  Gaussian g{};
  g.rotation = {0, 0, 0, 1};
  g.position = {(at[0] - kWidth / 2.0f) * depth / fx, (kHeight / 2.0f - at[1]) * depth / fy, -depth};
  g.color = color;
  const float scale = sigma_px * std::abs(depth) / fx;
  g.scale = {scale, scale, scale};
  return g;
}

constexpr std::array<std::uint8_t, 4> kGreen{40, 200, 60, 255};
constexpr std::size_t kSplitScene = 2500;  // splats of a scene tested split, padding included

// Splat r * 4 + c at viewport (20 + 40 c, 20 + 40 r): rows y = 20, 60, 100,
// columns x = 20, 60, 100, 140, all at depth 4. Then 12, right of the view
// at (200, 60), and 13 behind the camera where splat 0 would be seen.
// `padding` more splats behind the camera make the scene large enough to
// split.
Gaussians grid_scene(std::size_t padding = 0) {
  Gaussians scene;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) scene.push_back(splat_at({20.0f + 40 * c, 20.0f + 40 * r}, 4, kGreen));
  scene.push_back(splat_at({200, 60}, 4, kGreen));
  scene.push_back(splat_at({20, 20}, -4, kGreen));
  for (std::size_t i = 0; i < padding; ++i) scene.push_back(splat_at({80, 60}, -5, kGreen));
  return scene;
}

// Selection words of `count` splats with the bits of `splats` set, and back.
std::vector<std::uint32_t> words_of(std::vector<std::uint32_t> splats, std::uint32_t count) {
  std::vector<std::uint32_t> words((count + 31) / 32, 0);
  for (const std::uint32_t i : splats) words[i / 32] |= 1u << (i % 32);
  return words;
}
std::vector<std::uint32_t> splats_of(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint32_t> splats;
  for (std::uint32_t i = 0; i < words.size() * 32; ++i)
    if ((words[i / 32] >> (i % 32)) & 1u) splats.push_back(i);
  return splats;
}

// The highlight (magenta) at a splat's centre, up to its falloff there.
bool magenta(std::array<int, 4> rgba) { return rgba[0] >= 230 && rgba[1] <= 20 && rgba[2] >= 230; }

using Shape = std::variant<ScreenRect, BrushStroke>;

class SelectionTest : public testing::GpuFixture {
 protected:
  // `split`: bound with a 70,000-byte binding limit, which spreads the
  // packed splats, the query results and the splat records of kSplitScene
  // splats over several bindings each (and still holds the sort's keys).
  Viewer make_viewer(const Gaussians& scene, bool split = false) const {
    auto viewer = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, scene, split ? 70000 : 0);
    EXPECT_TRUE(viewer) << viewer.error().message();
    if (split) {
      EXPECT_TRUE(viewer->buffers().bindings.gaussians.split());
      EXPECT_TRUE(viewer->buffers().bindings.query_results.split());
    }
    return std::move(*viewer);
  }

  void select(Viewer& viewer, const Shape& shape, SelectionOp op) const {
    auto enc = encoder();
    if (const auto* rect = std::get_if<ScreenRect>(&shape))
      viewer.record_rect_selection(ctx().queue, enc.get(), scene_camera(), *rect, op);
    else
      viewer.record_brush_selection(ctx().queue, enc.get(), scene_camera(), std::get<BrushStroke>(shape), op);
    submit(std::move(enc));
  }

  std::vector<std::uint32_t> selected(const Viewer& viewer) const {
    auto words = viewer.read_selection(ctx());
    EXPECT_TRUE(words) << words.error();
    return words ? splats_of(*words) : std::vector<std::uint32_t>{};
  }

  std::optional<std::uint32_t> pick(Viewer& viewer, std::array<float, 2> point) const {
    auto splat = viewer.pick_splat(ctx(), scene_camera(), point);
    EXPECT_TRUE(splat) << splat.error();
    return splat ? *splat : std::nullopt;
  }

  testing::Image read_image(const qorm::gpu::Texture& target) const {
    testing::Image image{kWidth, kHeight, {}};
    auto pixels = qorm::gpu::read_texture_rgba8(ctx(), target.get(), kWidth, kHeight);
    EXPECT_TRUE(pixels) << pixels.error();
    image.rgba = pixels ? *pixels : std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0);
    return image;
  }

  // One raster frame through `camera` in an encoder where `before` recorded
  // its work first.
  testing::Image frame_after(Viewer& viewer, const CameraRecord& camera,
                             const std::function<void(WGPUCommandEncoder)>& before) const {
    const qorm::gpu::Texture target =
        qorm::gpu::create_texture_2d(device(), "test target", kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm,
                                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    qorm::gpu::TextureView view(wgpuTextureCreateView(target.get(), nullptr));
    auto enc = encoder();
    before(enc.get());
    viewer.record_compute(ctx().queue, enc.get(), camera);
    {
      const WGPUColor background = {testing::kBackground[0] / 255.0, testing::kBackground[1] / 255.0,
                                    testing::kBackground[2] / 255.0, 1.0};
      qorm::gpu::RenderPassEncoder pass = qorm::gpu::begin_cleared_pass(enc.get(), "test pass", view.get(), background);
      viewer.draw(pass.get());
      wgpuRenderPassEncoderEnd(pass.get());
    }
    submit(std::move(enc));
    return read_image(target);
  }

  // A frame of the tile path (compute work unless cached, then the tiles).
  testing::Image render_tiles(Viewer& viewer) const {
    const qorm::gpu::Texture target =
        qorm::gpu::create_texture_2d(device(), "tile test target", kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm,
                                     WGPUTextureUsage_StorageBinding | WGPUTextureUsage_RenderAttachment |
                                         WGPUTextureUsage_CopySrc);
    qorm::gpu::TextureView view(wgpuTextureCreateView(target.get(), nullptr));
    TilePlacement place{kWidth, kHeight, {0, 0, float(kWidth), float(kHeight)}, {0, 0, kWidth, kHeight},
                        {testing::kBackground[0] / 255.0f, testing::kBackground[1] / 255.0f,
                         testing::kBackground[2] / 255.0f}};
    auto enc = encoder();
    viewer.record_compute(ctx().queue, enc.get(), scene_camera());
    viewer.draw_tiles(device(), queue(), enc.get(), view.get(), place);
    submit(std::move(enc));
    return read_image(target);
  }
};

TEST_F(SelectionTest, RectanglesAndBrushesCombineIntoTheSelection) {
  struct Step {
    std::string_view name;
    Shape shape;
    SelectionOp op;
    std::vector<std::uint32_t> selected;  // afterwards
  };
  // Splat r * 4 + c is at (20 + 40 c, 20 + 40 r); 12 lies right of the view,
  // 13 behind the camera. Before the first step: 3 and 12, written.
  const Step steps[] = {
      {"add keeps what was selected", ScreenRect{{10, 10}, {30, 30}}, SelectionOp::Add, {0, 3, 12}},
      {"set replaces it, splats outside the view included", ScreenRect{{10, 10}, {70, 70}}, SelectionOp::Set,
       {0, 1, 4, 5}},
      {"add from a drag up and left", ScreenRect{{150, 110}, {90, 50}}, SelectionOp::Add, {0, 1, 4, 5, 6, 7, 10, 11}},
      {"remove a column", ScreenRect{{50, -10}, {70, 130}}, SelectionOp::Remove, {0, 4, 6, 7, 10, 11}},
      {"never a splat outside the view", ScreenRect{{-1000, -1000}, {1000, 1000}}, SelectionOp::Set,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"set along a stroke", BrushStroke{{20, 60}, {100, 60}, 3}, SelectionOp::Set, {4, 5, 6}},
      // 4.5 from the stroke: within a radius of 4.6, rounded to 5 ...
      {"a radius rounded up", BrushStroke{{100, 55.5f}, {140, 55.5f}, 4.6f}, SelectionOp::Add, {4, 5, 6, 7}},
      // ... not within 4.4, rounded to 4.
      {"a radius rounded down", BrushStroke{{20, 104.5f}, {60, 104.5f}, 4.4f}, SelectionOp::Add, {4, 5, 6, 7}},
      {"a stroke of one point is a disc", BrushStroke{{141, 101}, {141, 101}, 2}, SelectionOp::Add, {4, 5, 6, 7, 11}},
      {"remove along a stroke", BrushStroke{{0, 58}, {160, 62}, 3}, SelectionOp::Remove, {11}},
  };
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split scene" : "whole scene");
    Viewer viewer = make_viewer(grid_scene(split ? kSplitScene - 14 : 0), split);
    viewer.write_selection(ctx().queue, words_of({3, 12}, viewer.gaussian_count()));
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name));
      select(viewer, step.shape, step.op);
      EXPECT_EQ(selected(viewer), step.selected);
    }
  }
}

TEST_F(SelectionTest, PickAnswersTheSplatContributingMostToThePixel) {
  const Gaussians scene{
      splat_at({40, 60}, 6, {255, 0, 0, 255}, 4),     // 0: behind 1
      splat_at({40, 60}, 3, {0, 255, 0, 255}, 4),     // 1
      splat_at({120, 60}, 6, {255, 0, 0, 255}, 4),    // 2: behind 3, which lets most of it through
      splat_at({120, 60}, 3, {0, 255, 0, 10}, 4),     // 3
      splat_at({80, 100}, 4, {0, 0, 255, 255}, 4),    // 4: alone
      splat_at({80, 20}, 4, {0, 0, 255, 255}, 4),     // 5: alone, hidden
      splat_at({140, 100}, 6, {255, 0, 0, 255}, 4),   // 6: behind 7
      splat_at({140, 100}, 3, {0, 255, 0, 255}, 4),   // 7: hidden
  };
  struct Case {
    std::string_view name;
    std::array<float, 2> point;
    std::optional<std::uint32_t> splat;
  };
  const Case cases[] = {
      {"the front of two opaque splats", {40, 60}, 1},
      {"off the centre, within the front splat", {43.2f, 57.7f}, 1},
      {"a faint front splat lets the back one win", {120, 60}, 2},
      {"a splat alone", {80.9f, 100.9f}, 4},
      {"a hidden splat alone: nothing", {80, 20}, std::nullopt},
      {"the back splat behind a hidden one", {140, 100}, 6},
      {"the background", {10, 110}, std::nullopt},
      {"left of the viewport", {-5, 60}, std::nullopt},
      {"on the right edge, outside", {160, 60}, std::nullopt},
  };
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split scene" : "whole scene");
    Gaussians padded = scene;
    if (split) padded.resize(kSplitScene, splat_at({80, 60}, -5, kGreen));
    Viewer viewer = make_viewer(padded, split);
    const std::vector<std::uint32_t> hidden = words_of({5, 7}, viewer.gaussian_count());
    viewer.write_hidden(ctx().queue, hidden);
    auto read = viewer.read_hidden(ctx());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, hidden);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name));
      EXPECT_EQ(pick(viewer, c.point), c.splat);
    }
  }
}

TEST_F(SelectionTest, HighlightAndHidingShowInBothDrawPaths) {
  Viewer viewer = make_viewer(grid_scene());
  ASSERT_TRUE(viewer.has_tile_path());
  const CameraRecord camera = scene_camera();
  // A colour edit on every splat, which hiding replaces.
  const std::vector<std::uint32_t> edited(2 * viewer.gaussian_count(), kEditEnabled | 0x80808000u);
  write_words(viewer.buffers().gaussians_edit.get(), edited);
  // Each write must invalidate the compute work cached for the camera: the
  // frames after it are drawn without recompute.
  render(viewer, camera);
  viewer.write_selection(ctx().queue, words_of({2}, viewer.gaussian_count()));
  EXPECT_TRUE(magenta(render(viewer, camera, false).at(100, 20)));
  viewer.write_hidden(ctx().queue, words_of({1}, viewer.gaussian_count()));
  std::vector<std::uint32_t> edits(2 * viewer.gaussian_count(), 0);
  edits[2] = kEditEnabled | kEditHidden;
  EXPECT_EQ(read_words(viewer.buffers().gaussians_edit.get(), edits.size()), edits);

  struct Path {
    std::string_view name;
    testing::Image image;
  };
  const Path paths[] = {{"raster", render(viewer, camera, false)}, {"tiles", render_tiles(viewer)}};
  for (const Path& path : paths) {
    SCOPED_TRACE(std::string(path.name));
    const auto hidden = path.image.at(60, 20);  // splat 1
    EXPECT_EQ(hidden[0], testing::kBackground[0]);
    EXPECT_EQ(hidden[1], testing::kBackground[1]);
    EXPECT_EQ(hidden[2], testing::kBackground[2]);
    EXPECT_TRUE(magenta(path.image.at(100, 20)));  // splat 2
    const auto plain = path.image.at(20, 20);  // splat 0, its own green
    EXPECT_LE(plain[0], 80);
    EXPECT_GE(plain[1], 170);
    EXPECT_LE(plain[2], 80);
  }

  // Selecting everything in view leaves the hidden splat out.
  select(viewer, ScreenRect{{0, 0}, {160, 120}}, SelectionOp::Set);
  EXPECT_EQ(selected(viewer), (std::vector<std::uint32_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(SelectionTest, LaterFramesAnswerNoQuery) {
  // A result count no query would leave: an ordinary frame must not touch it.
  constexpr std::uint32_t kUntouched = 12345;
  struct Call {
    std::string_view name;
    std::function<void(Viewer&)> run;
  };
  const Call calls[] = {
      {"rectangle", [this](Viewer& v) { select(v, ScreenRect{{0, 0}, {160, 120}}, SelectionOp::Set); }},
      {"brush", [this](Viewer& v) { select(v, BrushStroke{{0, 60}, {160, 60}, 30}, SelectionOp::Add); }},
      {"pick", [this](Viewer& v) { EXPECT_EQ(pick(v, {20, 20}), 0u); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(std::string(call.name));
    Viewer viewer = make_viewer(grid_scene());
    call.run(viewer);
    const std::uint32_t sentinel[] = {kUntouched};
    write_words(viewer.buffers().query_result_count.get(), sentinel);
    render(viewer, scene_camera());
    render_tiles(viewer);
    EXPECT_EQ(read_words(viewer.buffers().query_result_count.get(), 1), std::vector<std::uint32_t>{kUntouched});
  }
}

TEST_F(SelectionTest, ASelectionInAFramesEncoderLeavesTheFrameItsCamera) {
  Viewer viewer = make_viewer(grid_scene());
  const CameraRecord frame_camera = scene_camera();
  CameraRecord moved = frame_camera;  // sees the grid 40 pixels further left: splat 1 where 0 was
  moved.view[12] = -40.0f * 4 / (frame_camera.proj[0] * kWidth / 2);
  render(viewer, frame_camera);  // a frame before, through the frame's camera

  const testing::Image frame = frame_after(viewer, frame_camera, [&](WGPUCommandEncoder enc) {
    viewer.record_rect_selection(ctx().queue, enc, moved, ScreenRect{{10, 10}, {30, 30}}, SelectionOp::Set);
  });
  EXPECT_EQ(selected(viewer), std::vector<std::uint32_t>{1});
  // The same picture as a frame of its own: splat 1 highlighted, the grid in place.
  const testing::Image alone = render(viewer, frame_camera);
  EXPECT_TRUE(frame.rgba == alone.rgba);
  EXPECT_TRUE(magenta(alone.at(60, 20)));
}

TEST_F(SelectionTest, AnEmptySceneSelectsAndPicksNothing) {
  Viewer viewer = make_viewer({});
  EXPECT_EQ(viewer.selection_word_count(), 0u);
  select(viewer, ScreenRect{{0, 0}, {160, 120}}, SelectionOp::Set);
  select(viewer, BrushStroke{{0, 0}, {160, 120}, 10}, SelectionOp::Add);
  viewer.write_selection(ctx().queue, {});
  viewer.write_hidden(ctx().queue, {});
  EXPECT_EQ(pick(viewer, {80, 60}), std::nullopt);
  auto selection = viewer.read_selection(ctx());
  ASSERT_TRUE(selection) << selection.error();
  EXPECT_TRUE(selection->empty());
  auto hidden = viewer.read_hidden(ctx());
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_TRUE(hidden->empty());
}

}  // namespace
}  // namespace brisa
