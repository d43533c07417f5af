// The GPU bridge: scene state creation and the per-frame recording.
#include "gpu_renderer/gpu_renderer.h"

#include <utility>

#include "platform/webgpu/readback.h"
#include "platform/log.h"

namespace qorm {

namespace {

// The type of the adapter behind `device` (unknown when it cannot be asked).
WGPUAdapterType adapter_type(WGPUDevice device) {
  WGPUAdapterInfo info{};
  if (wgpuDeviceGetAdapterInfo(device, &info) != WGPUStatus_Success) return WGPUAdapterType_Unknown;
  const WGPUAdapterType type = info.adapterType;
  wgpuAdapterInfoFreeMembers(info);
  return type;
}

auto make_viewer(const gpu::Device& device, WGPUTextureFormat format, const brisa::Gaussians& splats,
                 std::shared_ptr<gpu::PipelineCache> pipelines) {
  return brisa::Viewer::create(device, format, nullptr, splats, 0, std::move(pipelines));
}
auto make_viewer(const gpu::Device& device, WGPUTextureFormat format, std::span<const brisa::PackedGaussian> packed,
                 std::shared_ptr<gpu::PipelineCache> pipelines) {
  return brisa::Viewer::create(device, format, nullptr, packed, 0, std::move(pipelines));
}
auto make_viewer(const gpu::Device& device, WGPUTextureFormat format, brisa::GaussiansUpload upload,
                 std::shared_ptr<gpu::PipelineCache> pipelines) {
  return brisa::Viewer::create(device, format, nullptr, std::move(upload), std::move(pipelines));
}

template <class Records>
Expected<GpuRenderer, std::string> create_renderer(const gpu::Device& device, const gpu::Queue& queue,
                                                   WGPUTextureFormat format, Records&& splats,
                                                   const ViewCamera& camera,
                                                   std::shared_ptr<gpu::PipelineCache> pipelines) {
  const std::uint64_t count = splats.size();
  auto viewer = make_viewer(device, format, std::forward<Records>(splats), std::move(pipelines));
  if (!viewer) return unexpected("Viewer creation failed: " + viewer.error().message());
  // Unchecked: a rejected write is reported by the device's error handler.
  const brisa::CameraRecord record = initial_camera_record(camera);
  wgpuQueueWriteBuffer(queue.get(), viewer->camera_buffer().get(), 0, &record, sizeof record);
  const DrawPathChoice choice = choose_draw_path(adapter_type(device.get()), viewer->has_tile_path());
  log::get("qorm::gpu_renderer")
      ->info("Splats drawn by the {} ({})", choice.path == DrawPath::Tiles ? "tile renderer" : "raster pipeline",
             choice.reason);
  return GpuRenderer{camera, std::move(*viewer), static_cast<std::uint32_t>(count), {1280.0f, 720.0f}, choice.path};
}

}  // namespace

DrawPathChoice choose_draw_path(WGPUAdapterType adapter_type, bool scene_has_tile_path) {
  if (adapter_type != WGPUAdapterType_CPU) return {DrawPath::Raster, "not a CPU adapter"};
  if (!scene_has_tile_path) return {DrawPath::Raster, "CPU adapter, but the scene has no tile path"};
  return {DrawPath::Tiles, "CPU adapter"};
}

DrawPath frame_draw_path(const std::optional<GpuRenderer>& renderer) {
  if (!renderer || renderer->gaussian_count == 0) return DrawPath::Raster;
  return renderer->path;
}

Expected<GpuRenderer, std::string> GpuRenderer::create(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       WGPUTextureFormat format,
                                                       const brisa::Gaussians& splats,
                                                       const ViewCamera& camera,
                                                       std::shared_ptr<gpu::PipelineCache> pipelines) {
  return create_renderer(device, queue, format, splats, camera, std::move(pipelines));
}

Expected<GpuRenderer, std::string> GpuRenderer::create(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       WGPUTextureFormat format,
                                                       std::span<const brisa::PackedGaussian> packed,
                                                       const ViewCamera& camera,
                                                       std::shared_ptr<gpu::PipelineCache> pipelines) {
  return create_renderer(device, queue, format, packed, camera, std::move(pipelines));
}

Expected<GpuRenderer, std::string> GpuRenderer::create(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       WGPUTextureFormat format,
                                                       brisa::GaussiansUpload upload,
                                                       const ViewCamera& camera,
                                                       std::shared_ptr<gpu::PipelineCache> pipelines) {
  return create_renderer(device, queue, format, std::move(upload), camera, std::move(pipelines));
}

SplatPaintCallback::SplatPaintCallback(std::shared_ptr<RendererSlot> slot,
                                       std::shared_ptr<gpu::Queue> queue)
    : slot_(std::move(slot)), queue_(std::move(queue)) {}

void SplatPaintCallback::prepare(WGPUCommandEncoder encoder) {
  if (!slot_ || !queue_ || !*queue_) return;
  std::lock_guard lock(slot_->mutex);
  if (!slot_->renderer || slot_->renderer->gaussian_count == 0) return;
  GpuRenderer& r = *slot_->renderer;
  r.viewer.record_compute(*queue_, encoder, camera_record(r.camera, r.viewport_size[0], r.viewport_size[1]));
}

void SplatPaintCallback::paint(WGPURenderPassEncoder pass) {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  if (!slot_->renderer || slot_->renderer->gaussian_count == 0) return;
  slot_->renderer->viewer.draw(pass);
}

Expected<std::uint32_t, std::string> SplatPaintCallback::read_visible_count(const gpu::GpuContext& ctx) {
  if (!slot_) return 0u;
  std::lock_guard lock(slot_->mutex);
  if (!slot_->renderer || slot_->renderer->gaussian_count == 0) return 0u;
  auto count = gpu::read_buffer_as<std::uint32_t>(ctx, slot_->renderer->viewer.indirect_args_buffer().get(),
                                                  brisa::Viewer::kVisibleCountOffset, 1);
  if (!count) return unexpected(std::move(count).error());
  return count->front();
}

void SplatPaintCallback::paint_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count) {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  if (!slot_->renderer || slot_->renderer->gaussian_count == 0) return;
  slot_->renderer->viewer.draw_range(pass, first, count);
}

DrawPath SplatPaintCallback::draw_path() const {
  if (!slot_) return DrawPath::Raster;
  std::lock_guard lock(slot_->mutex);
  return frame_draw_path(slot_->renderer);
}

bool SplatPaintCallback::paint_tiles(WGPUDevice device, WGPUCommandEncoder encoder, WGPUTextureView target,
                                     const brisa::TilePlacement& placement) {
  if (!slot_ || !queue_ || !*queue_) return false;
  std::lock_guard lock(slot_->mutex);
  if (frame_draw_path(slot_->renderer) != DrawPath::Tiles) return false;
  slot_->renderer->viewer.draw_tiles(device, queue_->get(), encoder, target, placement);
  return true;
}

Expected<std::vector<std::uint64_t>, std::string> SplatPaintCallback::count_tile_pairs(
    const gpu::GpuContext& ctx, std::span<const brisa::TilePlacement> placements) {
  std::vector<std::uint64_t> counts;
  if (!slot_ || !queue_ || !*queue_) return counts;
  std::lock_guard lock(slot_->mutex);
  if (frame_draw_path(slot_->renderer) != DrawPath::Tiles) return counts;
  GpuRenderer& r = *slot_->renderer;
  for (const brisa::TilePlacement& placement : placements) {
    gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
    // The view's compute work, recorded once: the viewer skips an unchanged view.
    r.viewer.record_compute(*queue_, encoder.get(), camera_record(r.camera, r.viewport_size[0], r.viewport_size[1]));
    r.viewer.count_tile_pairs(ctx.device.get(), queue_->get(), encoder.get(), placement);
    if (!r.viewer.tile_renderer()) return std::vector<std::uint64_t>{};
    gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    const WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(ctx.queue.get(), 1, &raw);
    auto needed = gpu::read_buffer_as<std::uint32_t>(ctx, r.viewer.tile_renderer()->pair_count_buffer().get(),
                                                     brisa::TileRenderer::kNeededPairsOffset, 1);
    if (!needed) return unexpected(std::move(needed).error());
    counts.push_back(needed->front());
  }
  return counts;
}

void SplatPaintCallback::set_tile_pair_capacity(std::uint64_t pairs) {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  if (!slot_->renderer || !slot_->renderer->viewer.tile_renderer()) return;
  slot_->renderer->viewer.tile_renderer()->set_pair_capacity(pairs);
}

}  // namespace qorm
