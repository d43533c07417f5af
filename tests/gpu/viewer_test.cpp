// The Viewer on the headless device: its 16 buffers (sizes, usages, initial
// contents), the creation order as logged, scenes split over several
// storage bindings drawing the same image, and the refusal of scenes the
// device cannot hold even so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/gpu_util.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/ply_splat_reader.h"
#include "brisa/gpu/viewer.h"
#include "gpu_fixture.h"
#include "log_capture.h"

namespace brisa {
namespace {

Gaussian sample_gaussian(int i) {
  Gaussian g{};
  g.rotation = {0.1f * i, 0.2f, 0.3f, 0.9f};
  g.position = {float(i), -0.5f * i, 2.0f + i};
  g.color = {std::uint8_t(10 + i), 20, 30, 200};
  for (int k = 0; k < 15; ++k) g.sh[k] = {0.01f * k - 0.05f, 0.02f * i, -0.03f * k};
  g.scale = {0.5f, 0.25f + 0.01f * i, 1.5f};
  return g;
}

Gaussians sample_scene(std::size_t n) {
  Gaussians scene(n);
  for (std::size_t i = 0; i < n; ++i) scene[i] = sample_gaussian(int(i % 50));
  return scene;
}

class ViewerTest : public testing::GpuFixture {};

constexpr WGPUBufferUsage kUniformCopyDst = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
constexpr WGPUBufferUsage kStorage = WGPUBufferUsage_Storage;

TEST_F(ViewerTest, BuffersHaveTheirSizesAndUsages) {
  struct Case {
    std::uint64_t n, depth, selection;
  };
  // padded(3840) = 3840, padded(3841) = 7680; 32 splats fill one selection word.
  for (const Case c : {Case{32, 61440, 4}, Case{33, 61440, 8}, Case{3840, 61440, 480}, Case{3841, 122880, 484},
                       Case{0, 0, 0}}) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    auto viewer = create_viewer(Gaussians(c.n, sample_gaussian(1)));
    ASSERT_TRUE(viewer) << viewer.error().message();
    const ViewerBuffers& b = viewer->buffers();
    const std::uint64_t n = c.n;
    struct Expected {
      const qorm::gpu::Buffer& buffer;
      std::uint64_t size;
      WGPUBufferUsage usage;
    };
    const Expected table[] = {
        {b.camera, 144, kUniformCopyDst | WGPUBufferUsage_CopySrc},  // saved and put back by a selection
        {b.model_transform, 48, kUniformCopyDst},
        {b.gaussian_transform, 8, kUniformCopyDst},
        {b.gaussians, 80 * n, kStorage | WGPUBufferUsage_CopyDst},
        {b.indirect_args, 16, kStorage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc},  // the visible count is read back
        {b.radix_sort_indirect_args, 12, kStorage | WGPUBufferUsage_Indirect},
        {b.indirect_indices, 4 * n, kStorage},
        {b.gaussians_depth, c.depth, kStorage},
        {b.query, 32, kUniformCopyDst},
        {b.query_result_count, 4, kStorage | WGPUBufferUsage_CopySrc},
        {b.query_results, 32 * n, kStorage | WGPUBufferUsage_CopySrc},
        {b.postprocess_indirect_args, 12, kStorage | WGPUBufferUsage_Indirect},
        {b.selection_highlight, 16, kUniformCopyDst},
        {b.selection, c.selection, kStorage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst},
        {b.gaussians_edit, 8 * n, kStorage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst},
        {b.selection_edit, 8, kUniformCopyDst},
    };
    for (std::size_t i = 0; i < std::size(table); ++i) {
      EXPECT_EQ(wgpuBufferGetSize(table[i].buffer.get()), table[i].size) << "buffer #" << i + 1;
      EXPECT_EQ(wgpuBufferGetUsage(table[i].buffer.get()), table[i].usage) << "buffer #" << i + 1;
    }
    EXPECT_EQ(viewer->gaussian_count(), n);
  }
}

TEST_F(ViewerTest, StorageBuffersStartWithTheirInitialContents) {
  const Gaussians scene = sample_scene(100);
  auto viewer = create_viewer(scene);
  ASSERT_TRUE(viewer) << viewer.error().message();
  const ViewerBuffers& b = viewer->buffers();

  const std::vector<PackedGaussian> packed = pack_gaussians(scene);
  std::vector<std::uint32_t> packed_words(packed.size() * sizeof(PackedGaussian) / 4);
  std::memcpy(packed_words.data(), packed.data(), packed_words.size() * 4);
  EXPECT_EQ(read_words(b.gaussians.get(), packed_words.size()), packed_words);

  EXPECT_EQ(read_words(b.indirect_args.get(), 4), (std::vector<std::uint32_t>{4, 0, 0, 0}));
  EXPECT_EQ(read_words(b.radix_sort_indirect_args.get(), 3), (std::vector<std::uint32_t>{1, 1, 1}));
  EXPECT_EQ(read_words(b.postprocess_indirect_args.get(), 3), (std::vector<std::uint32_t>{0, 0, 0}));
  const std::vector<std::uint32_t> zeros(100 * 8, 0);
  EXPECT_EQ(read_words(b.query_result_count.get(), 1), std::vector<std::uint32_t>(1, 0));
  EXPECT_EQ(read_words(b.selection.get(), 4), std::vector<std::uint32_t>(4, 0));
  EXPECT_EQ(read_words(b.gaussians_edit.get(), 200), std::vector<std::uint32_t>(200, 0));
  EXPECT_EQ(read_words(b.query_results.get(), 800), zeros);
}

TEST_F(ViewerTest, CreationIsLoggedStepByStepInOrder) {
  testing::LogCapture capture;
  auto viewer = create_viewer(sample_scene(10));
  ASSERT_TRUE(viewer) << viewer.error().message();

  using L = spdlog::level::level_enum;
  const L debug = L::debug, info = L::info;
  const std::vector<testing::LogRecord> expected = {
      {"brisa", debug, "Creating camera buffer"},
      {"brisa", debug, "Creating model transform buffer"},
      {"brisa", debug, "Creating gaussian transform buffer"},
      {"brisa", debug, "Creating gaussians buffer"},
      {"brisa", debug, "Creating indirect args buffer"},
      {"brisa", debug, "Creating radix sort indirect args buffer"},
      {"brisa", debug, "Creating indirect indices buffer"},
      {"brisa", debug, "Creating gaussians depth buffer"},
      {"brisa", debug, "Creating query buffer"},
      {"brisa", debug, "Creating query result count buffer"},
      {"brisa", debug, "Creating query results buffer"},
      {"brisa", debug, "Creating postprocess indirect args buffer"},
      {"brisa", debug, "Creating selection highlight buffer"},
      {"brisa", debug, "Creating selection buffer"},
      {"brisa", debug, "Creating gaussians edit buffer"},
      {"brisa", debug, "Creating selection edit buffer"},
      {"brisa", debug, "Creating preprocessor"},
      {"brisa::preprocessor", debug, "Creating preprocessor bind group layout"},
      {"brisa::preprocessor", info, "<the assembled preprocess shader>"},
      {"brisa::preprocessor", debug, "Creating preprocessor pipelines"},
      {"brisa::preprocessor", info, "Preprocessor created"},
      {"brisa::preprocessor", debug, "Creating preprocessor bind group"},
      {"brisa", debug, "Creating radix sorter"},
      {"brisa::radix_sorter", debug, "Creating radix sorter without bind groups"},
      {"brisa::radix_sorter", info, "Radix sorter created"},
      {"brisa::radix_sorter", debug, "Creating radix sorter internal sort buffers"},
      {"brisa::radix_sorter", info, "Radix sorter created"},
      {"brisa", debug, "Creating renderer"},
      {"brisa::renderer", debug, "Creating renderer bind group layout"},
      {"brisa::renderer", debug, "Creating renderer pipeline"},
      {"brisa::renderer", info, "Renderer created"},
      {"brisa::renderer", debug, "Creating renderer bind group"},
      {"brisa", debug, "Creating postprocessor"},
      {"brisa::postprocessor", debug, "Creating postprocessor bind group layouts"},
      {"brisa::postprocessor", debug, "Creating postprocessor pre pipeline"},
      {"brisa::postprocessor", debug, "Creating postprocessor pipeline"},
      {"brisa::postprocessor", info, "Postprocessor created"},
      {"brisa::postprocessor", debug, "Creating postprocessor bind groups"},
      {"brisa", info, "Viewer created"},
  };
  std::vector<testing::LogRecord> got = capture.records();
  for (auto& r : got) {
    // The assembled shader is logged whole; its text is checked elsewhere.
    if (r.target == "brisa::preprocessor" && r.text.find("@compute") != std::string::npos) {
      EXPECT_EQ(r.text.find("{{workgroup_size}}"), std::string::npos);
      EXPECT_EQ(r.text.find("{{gaussian_"), std::string::npos);
      r.text = "<the assembled preprocess shader>";
    }
  }
  EXPECT_EQ(got, expected);
}

// A few thousand splats at distinct depths (so the draw order does not
// depend on the order the preprocess visits them) spread over the view.
Gaussians spread_scene(std::size_t n) {
  Gaussians scene(n);
  for (std::size_t i = 0; i < n; ++i) {
    Gaussian& g = scene[i];
    const float t = float(i);
    g.rotation = {0.2f * std::sin(t), 0.1f * std::cos(t), 0.0f, 1.0f};
    g.position = {1.6f * std::sin(t * 0.37f), 1.2f * std::cos(t * 0.53f), -3.0f - 0.0004f * t};
    g.color = {std::uint8_t(40 + i * 7 % 200), std::uint8_t(i * 13 % 256), std::uint8_t(255 - i % 200), 180};
    for (int k = 0; k < 15; ++k) g.sh[k] = {0.02f * std::sin(t + k), 0.01f * k, -0.01f * k};
    g.scale = {0.01f + 0.002f * (i % 7), 0.015f, 0.01f};
  }
  return scene;
}

TEST_F(ViewerTest, ASceneSplitOverSeveralBindingsDrawsTheSameImage) {
  // 5000 splats: packed 400,000 bytes, query results 160,000. A binding
  // limit of 150,016 bytes spreads them over three and two bindings.
  const Gaussians scene = spread_scene(5000);
  const CameraRecord camera = testing::make_camera(testing::identity_matrix(), 1.0f, 160, 120);

  auto whole = create_viewer(scene);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_FALSE(whole->buffers().bindings.gaussians.split());
  const testing::Image expected = render(*whole, camera);

  auto split = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, scene, 150016);
  ASSERT_TRUE(split) << split.error().message();
  EXPECT_EQ(split->buffers().bindings.gaussians.bindings, 3u);
  EXPECT_EQ(split->buffers().bindings.query_results.bindings, 2u);
  EXPECT_EQ(wgpuBufferGetSize(split->buffers().gaussians.get()), 400000u);
  const testing::Image got = render(*split, camera);

  std::size_t drawn = 0;
  for (std::size_t i = 0; i < expected.rgba.size(); i += 4) {
    drawn += expected.rgba[i] != testing::kBackground[0] || expected.rgba[i + 1] != testing::kBackground[1];
  }
  EXPECT_GT(drawn, expected.rgba.size() / 4 / 4) << "the scene should cover a good part of the view";
  ASSERT_EQ(got.rgba.size(), expected.rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < got.rgba.size(); ++i) differing += got.rgba[i] != expected.rgba[i];
  EXPECT_EQ(differing, 0u);
}

// Viewers of one device share its pipeline cache: a second scene of the
// same kind makes no pipeline and draws what a viewer of its own draws; a
// scene split over several bindings (other shader texts) makes its own.
TEST_F(ViewerTest, ASecondSceneTakesItsPipelinesFromTheCache) {
  auto pipelines = std::make_shared<qorm::gpu::PipelineCache>(ctx_->instance.get(), device());
  const CameraRecord camera = testing::make_camera(testing::identity_matrix(), 1.0f, 160, 120);
  const Gaussians scene = spread_scene(5000);

  std::size_t made = 0;
  {
    auto first = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, spread_scene(3000), 0, pipelines);
    ASSERT_TRUE(first) << first.error().message();
    render(*first, camera);
    made = pipelines->pipelines_created();
    EXPECT_EQ(made, 12u);  // three preprocess, five sort, projection, draw, two postprocess
  }  // the first scene closed: its pipelines stay in the cache

  auto second = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, scene, 0, pipelines);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(pipelines->pipelines_created(), made);
  const testing::Image got = render(*second, camera);
  EXPECT_EQ(pipelines->pipelines_created(), made);

  auto own = create_viewer(scene);
  ASSERT_TRUE(own) << own.error().message();
  const testing::Image expected = render(*own, camera);
  EXPECT_GT(std::count_if(expected.rgba.begin(), expected.rgba.end(), [](std::uint8_t b) { return b > 60; }), 1000);
  EXPECT_EQ(got.rgba, expected.rgba) << "a viewer on the shared cache draws another picture";

  auto split = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, scene, 150016, pipelines);
  ASSERT_TRUE(split) << split.error().message();
  EXPECT_GT(pipelines->pipelines_created(), made) << "a split scene's shaders differ";
  const std::size_t with_split = pipelines->pipelines_created();
  auto split_again = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, scene, 150016, pipelines);
  ASSERT_TRUE(split_again) << split_again.error().message();
  EXPECT_EQ(pipelines->pipelines_created(), with_split);
  EXPECT_EQ(render(*split_again, camera).rgba, expected.rgba);
}

// Pipelines prepared ahead (made on the library's workers) are the ones the
// viewer and its tile path then use: no stage makes them again, and the
// picture is the one of a viewer of its own.
TEST_F(ViewerTest, PipelinesPreparedAheadAreUsedNotMadeAgain) {
  const CameraRecord camera = testing::make_camera(testing::identity_matrix(), 1.0f, 160, 120);
  const Gaussians scene = spread_scene(5000);
  const TilePlacement placement{.width = 160, .height = 120, .viewport = {0, 0, 160, 120}, .scissor = {0, 0, 160, 120}};
  // How many pipelines a viewer with its tile path makes on a cache.
  const auto pipelines_of_a_viewer = [&](qorm::gpu::PipelineCache& cache, testing::Image* picture) {
    auto shared = std::shared_ptr<qorm::gpu::PipelineCache>(&cache, [](qorm::gpu::PipelineCache*) {});
    auto viewer = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, scene, 0, shared);
    EXPECT_TRUE(viewer) << viewer.error().message();
    if (!viewer) return std::size_t{0};
    *picture = render(*viewer, camera);
    qorm::gpu::CommandEncoder enc = encoder();
    viewer->count_tile_pairs(device(), queue(), enc.get(), placement);
    submit(std::move(enc));
    EXPECT_TRUE(viewer->tile_renderer() && viewer->tile_renderer()->available());
    return cache.pipelines_created();
  };

  qorm::gpu::PipelineCache prepared(ctx_->instance.get(), device());
  Viewer::prepare_pipelines(prepared);
  const std::size_t ahead = prepared.pipelines_created();
  EXPECT_EQ(ahead, 16u);  // three preprocess, five sort, projection, seven tile
  testing::Image from_prepared;
  const std::size_t with_prepared = pipelines_of_a_viewer(prepared, &from_prepared);

  qorm::gpu::PipelineCache plain(nullptr, device());
  testing::Image from_plain;
  EXPECT_EQ(pipelines_of_a_viewer(plain, &from_plain), with_prepared);
  EXPECT_EQ(from_prepared.rgba, from_plain.rgba);
}

// An unchanged view records no compute work. A hit query's counter shows it:
// the preprocess pass resets it and each frame's draw counts the fragments
// at the point, so it grows only while the compute work is skipped.
TEST_F(ViewerTest, AnUnchangedViewSkipsTheComputeWork) {
  auto viewer = create_viewer(spread_scene(5000));
  ASSERT_TRUE(viewer) << viewer.error().message();
  const CameraRecord camera = testing::make_camera(testing::identity_matrix(), 1.0f, 160, 120);
  CameraRecord moved = camera;
  moved.view[12] += 1e-3f;
  Query hit;
  hit.content_u32[0] = kQueryTypeHit << 24;
  hit.content_f32 = {80.5f, 60.5f, 0, 0};
  write(viewer->buffers().query.get(), &hit, sizeof hit);
  const auto hits = [&] { return read_words(viewer->buffers().query_result_count.get(), 1)[0]; };

  const testing::Image first = render(*viewer, camera, /*recompute=*/false);
  const std::uint32_t once = hits();
  ASSERT_GT(once, 0u) << "the point should be covered";
  const testing::Image second = render(*viewer, camera, false);
  EXPECT_EQ(hits(), 2 * once) << "the same camera again: no preprocess pass";
  EXPECT_EQ(second.rgba, first.rgba) << "drawn from the kept order and records";

  render(*viewer, moved, false);
  const std::uint32_t after_move = hits();
  EXPECT_GT(after_move, 0u);
  EXPECT_LT(after_move, 2 * once) << "a changed camera runs the compute work";
  render(*viewer, moved, false);
  EXPECT_EQ(hits(), 2 * after_move);
  render(*viewer, moved, /*recompute=*/true);
  EXPECT_EQ(hits(), after_move) << "invalidate() runs it for the same camera";
}

TEST_F(ViewerTest, RefusesOnlyAScenePastWhatSplittingCanHold) {
  // With 70,000-byte bindings the depth keys, bound whole at 16 bytes per
  // padded key, hold one sort block of 3840 splats; the 3841st is refused.
  auto most = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, spread_scene(3840), 70000);
  ASSERT_TRUE(most) << most.error().message();
  EXPECT_EQ(most->buffers().bindings.gaussians.bindings, 5u);
  auto refused = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, spread_scene(3841), 70000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ViewerError::Kind::ModelSizeExceedsDeviceLimit);
  EXPECT_EQ(refused.error().message(),
            "model size (307280 bytes) exceeds the device limit (307200 bytes), try a smaller model");

  // The device's own binding limit plus one splat is split, not refused
  // (lavapipe: 128 MiB, about 1.7 million splats of zeros).
  const std::uint64_t limit = gpu_util::device_limits(device()).maxStorageBufferBindingSize;
  const std::uint64_t n = limit / 80 + 1;
  ASSERT_LT(n, 20'000'000u) << "device limit too large for this test";
  auto viewer = create_viewer(Gaussians(n, Gaussian{}));
  ASSERT_TRUE(viewer) << viewer.error().message();
  EXPECT_TRUE(viewer->buffers().bindings.gaussians.split());
}

// The splats packed by the reader straight into the mapped upload reach the
// GPU buffer unchanged, and the Viewer made from the upload draws them.
TEST_F(ViewerTest, ReaderPacksStraightIntoTheUploadBuffer) {
  const Gaussians scene = sample_scene(300);
  // The scene as a PLY file of the 62-property layout (the raw path): the
  // record of a splat whose conversion gives it back is not needed here,
  // only that the upload holds exactly what the packing read produced.
  std::string file = "ply\nformat binary_little_endian 1.0\nelement vertex 300\n";
  const char* names[] = {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
  for (const char* n : names) file += std::string("property float ") + n + "\n";
  for (int k = 0; k < 45; ++k) file += "property float f_rest_" + std::to_string(k) + "\n";
  for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
    file += std::string("property float ") + n + "\n";
  file += "end_header\n";
  for (std::size_t i = 0; i < scene.size(); ++i) {
    float values[62] = {};
    for (int a = 0; a < 3; ++a) values[a] = scene[i].position[a];
    values[6] = 0.1f * float(i % 7);
    values[54] = 2.0f;
    for (int a = 0; a < 3; ++a) values[55 + a] = -3.0f;
    values[58] = 1.0f;
    file.append(reinterpret_cast<const char*>(values), sizeof values);
  }

  MemorySource source(file);
  BufferedReader reader(source);
  std::optional<GaussiansUpload> upload;
  auto count = parse_splat_ply_packed(reader, [&](std::uint64_t n) {
    auto made = GaussiansUpload::create(ctx_->device, n);
    EXPECT_TRUE(made) << made.error().message();
    if (!made) return std::span<PackedGaussian>();
    upload.emplace(std::move(*made));
    return upload->records();
  });
  ASSERT_TRUE(count) << count.error().message();
  ASSERT_EQ(*count, 300u);
  const std::vector<PackedGaussian> written(upload->records().begin(), upload->records().end());

  MemorySource again(file);
  BufferedReader again_reader(again);
  const auto loaded = parse_splat_ply(again_reader);
  ASSERT_TRUE(loaded);
  const std::vector<PackedGaussian> expected = pack_gaussians(*loaded);
  ASSERT_EQ(std::memcmp(written.data(), expected.data(), expected.size() * sizeof(PackedGaussian)), 0);

  auto viewer = Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, std::move(*upload));
  ASSERT_TRUE(viewer) << viewer.error().message();
  EXPECT_EQ(viewer->gaussian_count(), 300u);
  std::vector<std::uint32_t> words(expected.size() * sizeof(PackedGaussian) / 4);
  std::memcpy(words.data(), expected.data(), words.size() * 4);
  EXPECT_EQ(read_words(viewer->buffers().gaussians.get(), words.size()), words);
}

// An upload the device cannot hold is refused before any buffer is made,
// with the Viewer's error and text (here under a lowered binding limit).
TEST_F(ViewerTest, UploadPastTheDeviceIsTheModelSizeError) {
  auto refused = GaussiansUpload::create(ctx_->device, 3841, 70000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ViewerError::Kind::ModelSizeExceedsDeviceLimit);
  EXPECT_EQ(refused.error().message(),
            "model size (307280 bytes) exceeds the device limit (307200 bytes), try a smaller model");
}

// The memory probe behind the out-of-memory text: a device with memory to
// spare gives the size asked for, and an error scope that saw no error does
// not report one (nor swallow later errors: the fixture checks none leaked).
TEST_F(ViewerTest, MemoryProbeFindsWhatTheDeviceGives) {
  EXPECT_EQ(allocatable_bytes(device(), 64u << 20), 64u << 20);
  EXPECT_EQ(allocatable_bytes(device(), (64u << 20) + 3), 64u << 20);
  bool created = false;
  EXPECT_FALSE(ran_out_of_memory(device(), [&] {
    created = static_cast<bool>(buffer(1024, WGPUBufferUsage_Storage));
  }));
  EXPECT_TRUE(created);
}

}  // namespace
}  // namespace brisa
