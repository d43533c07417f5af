// Creation of the Viewer: buffers, then the four stages in order.
#include "brisa/gpu/viewer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "brisa/gpu/gpu_util.h"
#include "platform/log.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {

// Builds what one splat scene needs on the GPU and records its per-frame work. The create
// overloads for unpacked and packed splats both fill a mapped GaussiansUpload and hand it to the
// overload that takes one, which makes the shared buffers and then the stages that use them. In a
// frame record_compute comes first; draw, draw_range and the tile path then use its results, and
// computed_for_ keeps its camera so that an unchanged view is not computed again. The large
// allocations run inside ran_out_of_memory, and after a failure allocatable_bytes probes for the
// size to report.
Viewer::Viewer(qorm::gpu::Device device, std::shared_ptr<qorm::gpu::PipelineCache> pipelines, ViewerBuffers buffers,
               Preprocessor preprocessor, RadixSorter radix_sorter, Renderer renderer, Postprocessor postprocessor,
               std::uint32_t gaussian_count)
    : device_(std::move(device)),
      pipelines_(std::move(pipelines)),
      buffers_(std::move(buffers)),
      preprocessor_(std::move(preprocessor)),
      radix_sorter_(std::move(radix_sorter)),
      renderer_(std::move(renderer)),
      postprocessor_(std::move(postprocessor)),
      gaussian_count_(gaussian_count) {}

// The camera goes through the queue while the passes go into the encoder, and a queue write takes
// effect before command buffers submitted after it. So the encoder has to be submitted after this
// call, and two cameras recorded into one unsubmitted encoder would both run with the later one.
// In the byte comparison 0.0 and -0.0 count as different, which costs no more than a repeated
// computation.
void Viewer::record_compute(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera) {
  // Compared as bytes: the record has no padding.
  if (computed_for_ && std::memcmp(&*computed_for_, &camera, sizeof camera) == 0) return;
  // Set when the work is recorded, not when it has run: a second call with the same camera returns
  // early even while the first encoder is still waiting to be submitted.
  computed_for_ = camera;
  // Unchecked: a rejected write is reported by the device's error handler.
  wgpuQueueWriteBuffer(queue.get(), buffers_.camera.get(), 0, &camera, sizeof camera);
  // An empty scene still remembers and writes its camera, but its stages have nothing bound to run
  // on.
  if (gaussian_count_ == 0) return;
  // The order matters: the sort works on the keys and indices of this frame's visible splats, and
  // the projection follows the sorted order. Both later steps are given the same indirect
  // arguments buffer, so their size is settled on the GPU without a read-back.
  preprocessor_.preprocess(encoder, gaussian_count_);
  radix_sorter_.sort(encoder, buffers_.radix_sort_indirect_args.get());
  renderer_.project(encoder, buffers_.radix_sort_indirect_args.get());
}

// The GPU reads the instance count from the indirect arguments when the pass executes, so the CPU
// need not know how many splats are visible.
void Viewer::draw(WGPURenderPassEncoder pass) const { renderer_.draw(pass, buffers_.indirect_args.get()); }

// Unlike draw, this takes its range from the CPU, and nothing here compares it with the visible
// count.
void Viewer::draw_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count) const {
  renderer_.draw_range(pass, first, count);
}

// Needs at least one splat, splat records that fit one binding, and a renderer that holds such
// records. A scene split over several bindings therefore has only the raster draw.
bool Viewer::has_tile_path() const {
  return gaussian_count_ != 0 && !buffers_.bindings.splat_records.split() && renderer_.splat_records();
}

void Viewer::draw_tiles(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder, WGPUTextureView target,
                        const TilePlacement& placement) {
  if (!has_tile_path()) return;
  // The tile stage is made once and shared with count_tile_pairs, so whichever of the two runs
  // first decides its starting pair capacity; the argument here is 0, there it is 1. It uses the
  // cache kept in pipelines_, which create makes sure is not null.
  if (!tile_renderer_) tile_renderer_.emplace(TileRenderer::create(device, buffers_, renderer_, 0, pipelines_.get()));
  tile_renderer_->record(encoder, queue, target, placement);
}

void Viewer::count_tile_pairs(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder,
                              const TilePlacement& placement) {
  if (!has_tile_path()) return;
  if (!tile_renderer_) tile_renderer_.emplace(TileRenderer::create(device, buffers_, renderer_, 1, pipelines_.get()));
  tile_renderer_->record_pair_count(encoder, queue, placement);
}

// The postprocessor is not among these; its pipelines are first asked for when a viewer is
// created.
void Viewer::prepare_pipelines(qorm::gpu::PipelineCache& pipelines) {
  Preprocessor::prepare(pipelines);
  RadixSorter::prepare(pipelines);
  Renderer::prepare(pipelines);
  TileRenderer::prepare(pipelines);
}

SceneLimits scene_limits(WGPUDevice device, std::uint64_t max_binding_size) {
  const WGPULimits limits = gpu_util::device_limits(device);
  SceneLimits s;
  s.max_binding_size = limits.maxStorageBufferBindingSize;
  // Zero means no override, and an override can lower the limit but not raise it: with a device
  // limit of 128 MiB, 1 MiB gives 1 MiB and 256 MiB still gives 128 MiB.
  if (max_binding_size != 0) s.max_binding_size = std::min(s.max_binding_size, max_binding_size);
  s.max_buffer_size = limits.maxBufferSize;
  s.max_storage_buffers = limits.maxStorageBuffersPerShaderStage;
  // Ranges of a split buffer have to start at multiples of this; the floor of 4 keeps them on
  // whole 32-bit words even if the device reports less.
  s.offset_alignment = std::max<std::uint64_t>(4, limits.minStorageBufferOffsetAlignment);
  return s;
}

// Error scopes form a stack, so `create` must pop every scope it pushes, or the pop below would
// answer for the wrong one. The filter catches out-of-memory errors alone; validation errors pass
// on to an outer scope or the device's error handler. `create` runs exactly once, before this
// returns, so it may capture locals by reference.
bool ran_out_of_memory(WGPUDevice device, const std::function<void()>& create) {
  wgpuDevicePushErrorScope(device, WGPUErrorFilter_OutOfMemory);
  create();
  struct State {
    std::atomic<bool> done{false};
    bool out_of_memory = false;
  } state;
  WGPUPopErrorScopeCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowSpontaneous;  // the native device answers at once
  info.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* user, void*) {
    auto* s = static_cast<State*>(user);
    // An unsuccessful pop carries no usable error type, so it does not count as running out of
    // memory.
    s->out_of_memory = status == WGPUPopErrorScopeStatus_Success && type == WGPUErrorType_OutOfMemory;
    if (s->out_of_memory) qorm::log::get("brisa")->warn("Out of GPU memory: {}", qorm::gpu::to_string(message));
    // Stored last, so that whoever sees `done` set also sees the final out_of_memory.
    s->done.store(true);
  };
  info.userdata1 = &state;
  wgpuDevicePopErrorScope(device, info);
  if (!state.done.load()) {
    // Not answered at once: the scope's outcome is unknown, so nothing is
    // refused on its account (and the callback must not outlive `state`).
    qorm::log::get("brisa")->warn("The GPU error scope did not answer at once");
    return false;
  }
  return state.out_of_memory;
}

std::uint64_t allocatable_bytes(WGPUDevice device, std::uint64_t wanted) {
  constexpr std::uint64_t kSmallest = 1u << 20;
  // Sizes are rounded down to multiples of 4 and halved until one succeeds. For a wanted
  // 10,000,003 bytes the tries are 10,000,000, 5,000,000, 2,500,000 and 1,250,000; the next,
  // 625,000, is below kSmallest, so the answer is then 0. A result can thus be little more than
  // half of what would really fit.
  for (std::uint64_t size = wanted / 4 * 4; size >= kSmallest; size = size / 2 / 4 * 4) {
    bool ok = false;
    const bool oom = ran_out_of_memory(device, [&] {
      qorm::gpu::Buffer probe = qorm::gpu::create_buffer(device, "Memory probe", size, WGPUBufferUsage_Storage);
      // The handle alone does not prove success, since a failed allocation can still return an
      // object; hence the check of both `ok` and `oom`. The probe is released at the end of this
      // lambda, before the next size is tried.
      ok = static_cast<bool>(probe);
    });
    if (ok && !oom) return size;
  }
  return 0;
}

qorm::Expected<GaussiansUpload, ViewerError> GaussiansUpload::create(const qorm::gpu::Device& device,
                                                                     std::uint64_t count,
                                                                     std::uint64_t max_binding_size) {
  WGPUDevice dev = device.get();
  const SceneLimits limits = scene_limits(dev, max_binding_size);
  // Checked before anything is allocated, so a scene beyond the limits fails without touching
  // device memory.
  if (auto error = check_scene_size(count, limits)) return qorm::unexpected(std::move(*error));
  const std::uint64_t size = sizeof(PackedGaussian) * count;
  // An empty scene gets a buffer that is not mapped and a null pointer, so records() is an empty
  // span. create_viewer_buffers relies on this and skips the unmap when the count is 0.
  if (count == 0) {
    return GaussiansUpload(
        qorm::gpu::create_buffer(dev, "Gaussians Buffer", 0, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst),
        nullptr, 0, max_binding_size);
  }
  WGPUBufferDescriptor desc{};
  desc.label = qorm::gpu::view("Gaussians Buffer");
  desc.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
  desc.size = size;
  desc.mappedAtCreation = 1;
  qorm::gpu::Buffer buffer;
  void* mapped = nullptr;
  const bool oom = ran_out_of_memory(dev, [&] {
    buffer.reset(wgpuDeviceCreateBuffer(dev, &desc));
    if (buffer) mapped = wgpuBufferGetMappedRange(buffer.get(), 0, size);
  });
  if (oom || !buffer || mapped == nullptr) {
    // Released before probing, because a buffer still held would lower the size that
    // allocatable_bytes finds.
    buffer = {};
    // The limit is rounded down to whole records: at 80 bytes each, 1,048,576 available bytes
    // become 13,107 records, or 1,048,560 bytes.
    return qorm::unexpected(ViewerError::model_size_exceeds_device_limit(
        size, allocatable_bytes(dev, size) / sizeof(PackedGaussian) * sizeof(PackedGaussian)));
  }
  return GaussiansUpload(std::move(buffer), static_cast<PackedGaussian*>(mapped), count, max_binding_size);
}

qorm::Expected<Viewer, ViewerError> Viewer::create(const qorm::gpu::Device& device, WGPUTextureFormat target_format,
                                                   const WGPUDepthStencilState* depth_or_null,
                                                   const Gaussians& gaussians, std::uint64_t max_binding_size,
                                                   std::shared_ptr<qorm::gpu::PipelineCache> pipelines) {
  auto upload = GaussiansUpload::create(device, gaussians.size(), max_binding_size);
  if (!upload) return qorm::unexpected(std::move(upload).error());
  const std::span<PackedGaussian> out = upload->records();
  // Record i is splat i, the scene order by which selection and edit bits are numbered.
  for (std::size_t i = 0; i < gaussians.size(); ++i) out[i] = pack_gaussian(gaussians[i]);
  return create(device, target_format, depth_or_null, std::move(*upload), std::move(pipelines));
}

qorm::Expected<Viewer, ViewerError> Viewer::create(const qorm::gpu::Device& device, WGPUTextureFormat target_format,
                                                   const WGPUDepthStencilState* depth_or_null,
                                                   std::span<const PackedGaussian> packed,
                                                   std::uint64_t max_binding_size,
                                                   std::shared_ptr<qorm::gpu::PipelineCache> pipelines) {
  auto upload = GaussiansUpload::create(device, packed.size(), max_binding_size);
  if (!upload) return qorm::unexpected(std::move(upload).error());
  std::copy(packed.begin(), packed.end(), upload->records().begin());
  return create(device, target_format, depth_or_null, std::move(*upload), std::move(pipelines));
}

qorm::Expected<Viewer, ViewerError> Viewer::create(const qorm::gpu::Device& device, WGPUTextureFormat target_format,
                                                   const WGPUDepthStencilState* depth_or_null,
                                                   GaussiansUpload upload,
                                                   std::shared_ptr<qorm::gpu::PipelineCache> pipelines) {
  auto log = qorm::log::get("brisa");
  WGPUDevice dev = device.get();
  // Without a shared cache the viewer gets its own, which it keeps for the tile stage made later.
  if (!pipelines) pipelines = std::make_shared<qorm::gpu::PipelineCache>(nullptr, dev);
  const std::uint64_t count = upload.size();

  // A scene above one storage binding is split over several (the upload
  // checked that the device can hold it so).
  const SceneLimits limits = scene_limits(dev, upload.max_binding_size_);
  const SceneBindings bindings = scene_bindings(count, limits);
  if (bindings.gaussians.split()) {
    log->info("Splitting {} splats over {} storage bindings of at most {} bytes", count,
              bindings.gaussians.bindings, limits.max_binding_size);
  }

  std::optional<ViewerBuffers> made;
  const bool oom = ran_out_of_memory(dev, [&] {
    // Takes the buffer out of the upload and unmaps it, so spans from records() must not be used
    // from here on.
    made.emplace(create_viewer_buffers(dev, std::move(upload.buffer_), count, bindings));
  });
  if (oom) {
    // The scene's buffers beside the packed splats, which had been allocated.
    const ViewerBufferSizes sizes = viewer_buffer_sizes(count);
    const std::uint64_t rest = sizes.indirect_indices + sizes.gaussians_depth + sizes.query_results +
                               sizes.selection + sizes.gaussians_edit;
    // Frees the partly made set first; otherwise its own buffers would take up the memory being
    // probed.
    made.reset();
    return qorm::unexpected(ViewerError::model_size_exceeds_device_limit(
        sizes.gaussians + rest, sizes.gaussians + allocatable_bytes(dev, rest)));
  }
  ViewerBuffers buffers = std::move(*made);

  log->debug("Creating preprocessor");
  auto preprocessor = Preprocessor::create(*pipelines, buffers);
  if (!preprocessor) return qorm::unexpected(std::move(preprocessor).error());

  log->debug("Creating radix sorter");
  std::optional<RadixSorter> sorter;
  // The sorter allocates buffers of its own, so it gets its own error scope instead of relying on
  // the one around the shared buffers.
  if (ran_out_of_memory(dev, [&] {
        sorter.emplace(RadixSorter::create(dev, buffers.gaussians_depth.get(), buffers.indirect_indices.get(),
                                         std::nullopt, pipelines.get()));
      })) {
    // Its key and payload copies take as much as the depth keys and indices.
    const ViewerBufferSizes sizes = viewer_buffer_sizes(count);
    const std::uint64_t copies = sizes.gaussians_depth + sizes.indirect_indices;
    return qorm::unexpected(ViewerError::model_size_exceeds_device_limit(
        sizes.gaussians + copies, sizes.gaussians + allocatable_bytes(dev, copies)));
  }
  RadixSorter radix_sorter = std::move(*sorter);

  log->debug("Creating renderer");
  auto renderer = Renderer::create(*pipelines, target_format, depth_or_null, buffers);
  if (!renderer) return qorm::unexpected(std::move(renderer).error());

  log->debug("Creating postprocessor");
  auto postprocessor = Postprocessor::create(*pipelines, buffers);
  if (!postprocessor) return qorm::unexpected(std::move(postprocessor).error());

  log->info("Viewer created");
  // `pipelines` and `buffers` are moved only now, since every stage above was created from them.
  // Moving the handles leaves the GPU objects in place, so what the stages bound stays valid.
  return Viewer(device.clone(), std::move(pipelines), std::move(buffers), std::move(*preprocessor), std::move(radix_sorter), std::move(*renderer),
                std::move(*postprocessor), static_cast<std::uint32_t>(count));
}

}  // namespace brisa
