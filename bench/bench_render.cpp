// Frame cost of the splat pipeline at 1280 x 720 on generated demo scenes of
// 100,000 and 1,000,000 splats: the whole frame as the window records it,
// its parts, and a repaint of an unchanged view, to see what bounds the
// frame on this machine.
//
//   Frame        a moving view: camera write + preprocess + sort + projection
//                + draw (one submit, waited)
//   UnchangedView  the same for an unchanged view drawn again: the compute
//                work is skipped
//   Compute      a moving view's compute work alone (Viewer::record_compute)
//   Preprocess   camera write + the three preprocess passes (the stage alone)
//   Draw         the render pass with the indirect draw only (last frame's records)
//   Clear        the render pass clearing the target, no splats (fixed cost)
//   StaticView   a GUI repaint with an unchanged view, as the window records
//                it: the cached splat layer copied, no splat pipeline
//   TileFrame    a moving view drawn by the compute tile renderer (the path a
//                CPU adapter takes), whole or by stage; see below
// Every figure but TileFrame is the raster pipeline's.
// Sort + projection ~ Compute - Preprocess; Frame ~ Compute + Draw.
#include <benchmark/benchmark.h>

#include <array>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "app/camera/scene_framing.h"
#include "app/camera/view_camera.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "gpu_renderer/splat_layer.h"
#include "lib/demo_scene.h"
#include "brisa/gpu/tile_renderer.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/sync.h"
#include "brisa/scene/ply_metadata.h"

namespace {

using namespace qorm;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;

struct Bench {
  gpu::GpuContext ctx;
  std::shared_ptr<gpu::Queue> queue;
  std::optional<OffscreenTarget> target;
  std::map<std::int64_t, std::shared_ptr<RendererSlot>> scenes;
};

Bench* bench() {
  static std::unique_ptr<Bench> b = [] {
    auto ctx = gpu::create_gpu_context();
    if (!ctx) return std::unique_ptr<Bench>();
    auto out = std::make_unique<Bench>();
    out->ctx = std::move(*ctx);
    out->queue = std::make_shared<gpu::Queue>(out->ctx.queue.clone());
    auto target = OffscreenTarget::create(out->ctx, kWidth, kHeight);
    if (target) out->target.emplace(std::move(*target));
    return out;
  }();
  return b.get();
}

// The demo scene of `count` splats (as make-demo-scene writes it), seen from
// its photograph camera the way the application frames it.
std::shared_ptr<RendererSlot> scene(std::int64_t count) {
  Bench* b = bench();
  auto& slot = b->scenes[count];
  if (slot) return slot;
  brisa::Gaussians splats;
  splats.reserve(std::size_t(count));
  for (std::int64_t i = 0; i < count; ++i)
    splats.push_back(brisa::to_gaussian(tools::demo_splat(std::uint64_t(i), std::uint64_t(count), 1)));
  const tools::PlyCamera photo = tools::demo_camera();
  const brisa::PlyMetadata meta{photo.extrinsic, photo.intrinsic, photo.image_size};
  const CameraState camera = fit_camera(meta, scene_radius(splats));
  auto r = GpuRenderer::create(b->ctx.device, b->ctx.queue, WGPUTextureFormat_RGBA8Unorm, splats, view_camera(camera));
  if (!r) return nullptr;
  r->path = DrawPath::Raster;  // the figures below are the raster pipeline's; BM_TileFrame draws the tile path
  r->viewport_size = {float(kWidth), float(kHeight)};
  slot = std::make_shared<RendererSlot>();
  slot->renderer.emplace(std::move(*r));
  return slot;
}

void submit_and_wait(Bench* b, gpu::CommandEncoder& encoder) {
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(b->ctx.queue.get(), 1, &raw);
  gpu::wait_idle(b->ctx);
}

gpu::CommandEncoder new_encoder(Bench* b) {
  return gpu::CommandEncoder(wgpuDeviceCreateCommandEncoder(b->ctx.device.get(), nullptr));
}

// CPU time of the whole process per iteration (every thread, the software
// GPU's too): steadier than wall time on a machine shared with other work.
class ProcessCpu {
 public:
  explicit ProcessCpu(benchmark::State& state) : state_(state) {}
  ~ProcessCpu() {
    if (state_.iterations() == 0) return;
    state_.counters["process_cpu_ms"] =
        1000.0 * double(std::clock() - start_) / CLOCKS_PER_SEC / double(state_.iterations());
  }

 private:
  benchmark::State& state_;
  std::clock_t start_ = std::clock();
};

// The scene, or nullptr after marking the benchmark skipped.
std::shared_ptr<RendererSlot> setup(benchmark::State& state, Bench* b) {
  if (b == nullptr || !b->target) {
    state.SkipWithError("no GPU device");
    return nullptr;
  }
  auto slot = scene(state.range(0));
  if (!slot) state.SkipWithError("scene creation failed");
  return slot;
}

// Moves the scene's camera by a hundredth of a millimetre and back, every
// other call: a new camera record for each frame, the same picture.
void nudge(RendererSlot& slot) {
  static bool odd = false;
  odd = !odd;
  slot.renderer->camera.view[12] += odd ? 1e-5f : -1e-5f;
}

void BM_Frame(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  SplatPaintCallback callback(slot, b->queue);
  ProcessCpu cpu(state);
  for (auto _ : state) {
    nudge(*slot);
    b->target->render_frame(b->ctx, callback);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnchangedView(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  SplatPaintCallback callback(slot, b->queue);
  b->target->render_frame(b->ctx, callback);  // the view's compute work, once
  ProcessCpu cpu(state);
  for (auto _ : state) b->target->render_frame(b->ctx, callback);
}

void BM_Preprocess(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  GpuRenderer& r = *slot->renderer;
  // The stage alone, driven directly: not a frame.
  ProcessCpu cpu(state);
  for (auto _ : state) {
    gpu::CommandEncoder encoder = new_encoder(b);
    const brisa::CameraRecord record = camera_record(r.camera, kWidth, kHeight);
    wgpuQueueWriteBuffer(b->ctx.queue.get(), r.viewer.camera_buffer().get(), 0, &record, sizeof record);
    r.viewer.preprocessor().preprocess(encoder.get(), r.gaussian_count);
    submit_and_wait(b, encoder);
  }
  r.viewer.invalidate();  // the list no longer matches the last frame's order
}

void BM_Compute(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  SplatPaintCallback callback(slot, b->queue);
  ProcessCpu cpu(state);
  for (auto _ : state) {
    nudge(*slot);
    gpu::CommandEncoder encoder = new_encoder(b);
    callback.prepare(encoder.get());
    submit_and_wait(b, encoder);
  }
}

void BM_Draw(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  SplatPaintCallback callback(slot, b->queue);
  b->target->render_frame(b->ctx, callback);  // a sorted list to draw
  ProcessCpu cpu(state);
  for (auto _ : state) {
    gpu::CommandEncoder encoder = new_encoder(b);
    b->target->record_pass(encoder.get(), [&](WGPURenderPassEncoder pass) { callback.paint(pass); });
    submit_and_wait(b, encoder);
  }
}

void BM_Clear(benchmark::State& state) {
  Bench* b = bench();
  if (b == nullptr || !b->target) return state.SkipWithError("no GPU device");
  ProcessCpu cpu(state);
  for (auto _ : state) {
    gpu::CommandEncoder encoder = new_encoder(b);
    b->target->record_pass(encoder.get(), [](WGPURenderPassEncoder) {});
    submit_and_wait(b, encoder);
  }
}

// A GUI repaint with an unchanged view, as the window records it: the
// cached splat layer is copied into the pass, nothing of the splat pipeline
// runs (the first frame, outside the timing, draws the layer).
void BM_StaticView(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  auto device = std::make_shared<gpu::Device>(b->ctx.device.clone());
  const std::array<float, 4> viewport{0, 0, float(kWidth), float(kHeight)};
  const std::array<std::uint32_t, 4> scissor{0, 0, kWidth, kHeight};
  auto repaint = [&] {
    CachedSplatPaint callback(slot, device, b->queue, WGPUTextureFormat_RGBA8Unorm);
    callback.place(viewport, scissor);
    gpu::CommandEncoder encoder = new_encoder(b);
    callback.prepare(encoder.get());
    b->target->record_pass(encoder.get(), [&](WGPURenderPassEncoder pass) { callback.paint(pass); });
    submit_and_wait(b, encoder);
  };
  repaint();
  for (auto _ : state) repaint();
}

// The tile path's frame, as qorm-render and the window's splat layer draw it
// on a CPU adapter: the same compute work, then the binning, the sort of the
// (tile, record) pairs and the compositing into a storage texture of the
// target's size. The second argument picks a stage alone, drawn again after
// one whole frame: 1 binning, 2 pair sort, 3 ranges + compositing (+ the
// empty raster fallback pass); 0 is the whole frame. Untimed, once: the pair
// count and the largest difference to the raster frame (its 8-bit blends
// drift over the demo scene's many layers).
void BM_TileFrame(benchmark::State& state) {
  Bench* b = bench();
  auto slot = setup(state, b);
  if (!slot) return;
  const gpu::Texture texture =
      gpu::create_texture_2d(b->ctx.device.get(), "bench tile target", kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm,
                             WGPUTextureUsage_StorageBinding | WGPUTextureUsage_RenderAttachment |
                                 WGPUTextureUsage_CopySrc);
  const gpu::TextureView view(wgpuTextureCreateView(texture.get(), nullptr));
  GpuRenderer& r = *slot->renderer;
  SplatPaintCallback callback(slot, b->queue);
  brisa::TilePlacement place;
  place.width = kWidth;
  place.height = kHeight;
  place.viewport = {0, 0, float(kWidth), float(kHeight)};
  place.scissor = {0, 0, kWidth, kHeight};
  place.background = {kViewportBackground[0] / 255.0f, kViewportBackground[1] / 255.0f,
                      kViewportBackground[2] / 255.0f};
  auto frame = [&] {
    gpu::CommandEncoder encoder = new_encoder(b);
    callback.prepare(encoder.get());
    r.viewer.draw_tiles(b->ctx.device.get(), b->ctx.queue.get(), encoder.get(), view.get(), place);
    submit_and_wait(b, encoder);
  };
  nudge(*slot);
  frame();
  if (!r.viewer.tile_renderer() || !r.viewer.tile_renderer()->available())
    return state.SkipWithError("the scene has no tile path");
  brisa::TileRenderer& tiles = *r.viewer.tile_renderer();
  {
    auto tile = gpu::read_texture_rgba8(b->ctx, texture.get(), kWidth, kHeight);
    b->target->render_frame(b->ctx, callback);  // the raster frame of the same view
    auto raster = b->target->read_pixels(b->ctx);
    if (tile && raster) {
      int worst = 0;
      for (std::size_t i = 0; i < tile->size(); ++i) worst = std::max(worst, std::abs(int((*tile)[i]) - int((*raster)[i])));
      state.counters["max_diff_to_raster"] = worst;
    }
    auto words = gpu::read_buffer_as<std::uint32_t>(b->ctx, tiles.pair_count_buffer().get(), 0, 4);
    if (words) state.counters["pairs"] = double((*words)[3]);
  }
  const int part = int(state.range(1));
  ProcessCpu cpu(state);
  for (auto _ : state) {
    if (part == 0) {
      nudge(*slot);
      frame();
      continue;
    }
    gpu::CommandEncoder encoder = new_encoder(b);
    if (part == 1) tiles.record_binning(encoder.get());
    if (part == 2) tiles.record_sort(encoder.get());
    if (part == 3) tiles.record_composite(encoder.get(), view.get());
    submit_and_wait(b, encoder);
  }
}

#define QORM_SCENE_SIZES Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Frame)->QORM_SCENE_SIZES;
BENCHMARK(BM_TileFrame)->ArgsProduct({{100000, 1000000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedView)->QORM_SCENE_SIZES;
BENCHMARK(BM_Compute)->QORM_SCENE_SIZES;
BENCHMARK(BM_Preprocess)->QORM_SCENE_SIZES;
BENCHMARK(BM_Draw)->QORM_SCENE_SIZES;
BENCHMARK(BM_Clear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StaticView)->QORM_SCENE_SIZES;

}  // namespace

BENCHMARK_MAIN();
