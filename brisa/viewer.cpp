// Creation of the Viewer: buffers, then the four stages in order.
#include "brisa/viewer.h"

#include <algorithm>
#include <cstring>

#include "brisa/gpu_util.h"
#include "platform/log.h"

namespace brisa {

Viewer::Viewer(ViewerBuffers buffers, Preprocessor preprocessor, RadixSorter radix_sorter, Renderer renderer,
               Postprocessor postprocessor, std::uint32_t gaussian_count)
    : buffers_(std::move(buffers)),
      preprocessor_(std::move(preprocessor)),
      radix_sorter_(std::move(radix_sorter)),
      renderer_(std::move(renderer)),
      postprocessor_(std::move(postprocessor)),
      gaussian_count_(gaussian_count) {}

void Viewer::record_compute(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera) {
  // Compared as bytes: the record has no padding.
  if (computed_for_ && std::memcmp(&*computed_for_, &camera, sizeof camera) == 0) return;
  computed_for_ = camera;
  // Unchecked: a rejected write is reported by the device's error handler.
  wgpuQueueWriteBuffer(queue.get(), buffers_.camera.get(), 0, &camera, sizeof camera);
  if (gaussian_count_ == 0) return;
  preprocessor_.preprocess(encoder, gaussian_count_);
  radix_sorter_.sort(encoder, buffers_.radix_sort_indirect_args.get());
  renderer_.project(encoder, buffers_.radix_sort_indirect_args.get());
}

void Viewer::draw(WGPURenderPassEncoder pass) const { renderer_.draw(pass, buffers_.indirect_args.get()); }

SceneLimits scene_limits(WGPUDevice device, std::uint64_t max_binding_size) {
  const WGPULimits limits = gpu_util::device_limits(device);
  SceneLimits s;
  s.max_binding_size = limits.maxStorageBufferBindingSize;
  if (max_binding_size != 0) s.max_binding_size = std::min(s.max_binding_size, max_binding_size);
  s.max_buffer_size = limits.maxBufferSize;
  s.max_storage_buffers = limits.maxStorageBuffersPerShaderStage;
  s.offset_alignment = std::max<std::uint64_t>(4, limits.minStorageBufferOffsetAlignment);
  return s;
}

qorm::Expected<Viewer, ViewerError> Viewer::create(const qorm::gpu::Device& device, WGPUTextureFormat target_format,
                                                   const WGPUDepthStencilState* depth_or_null,
                                                   const Gaussians& gaussians, std::uint64_t max_binding_size) {
  return create_from(device, target_format, depth_or_null, gaussians, max_binding_size);
}

qorm::Expected<Viewer, ViewerError> Viewer::create(const qorm::gpu::Device& device, WGPUTextureFormat target_format,
                                                   const WGPUDepthStencilState* depth_or_null,
                                                   std::span<const PackedGaussian> packed,
                                                   std::uint64_t max_binding_size) {
  return create_from(device, target_format, depth_or_null, packed, max_binding_size);
}

template <class Records>
qorm::Expected<Viewer, ViewerError> Viewer::create_from(const qorm::gpu::Device& device,
                                                        WGPUTextureFormat target_format,
                                                        const WGPUDepthStencilState* depth_or_null,
                                                        const Records& gaussians, std::uint64_t max_binding_size) {
  auto log = qorm::log::get("brisa");
  WGPUDevice dev = device.get();

  // A scene above one storage binding is split over several; refused only
  // when even that cannot hold it, before anything is packed or allocated.
  const SceneLimits limits = scene_limits(dev, max_binding_size);
  if (auto error = check_scene_size(gaussians.size(), limits)) return qorm::unexpected(std::move(*error));
  const SceneBindings bindings = scene_bindings(gaussians.size(), limits);
  if (bindings.gaussians.split()) {
    log->info("Splitting {} splats over {} storage bindings of at most {} bytes", gaussians.size(),
              bindings.gaussians.bindings, limits.max_binding_size);
  }

  ViewerBuffers buffers = create_viewer_buffers(dev, gaussians, bindings);

  log->debug("Creating preprocessor");
  auto preprocessor = Preprocessor::create(dev, buffers);
  if (!preprocessor) return qorm::unexpected(std::move(preprocessor).error());

  log->debug("Creating radix sorter");
  RadixSorter radix_sorter = RadixSorter::create(dev, buffers.gaussians_depth.get(), buffers.indirect_indices.get());

  log->debug("Creating renderer");
  auto renderer = Renderer::create(dev, target_format, depth_or_null, buffers);
  if (!renderer) return qorm::unexpected(std::move(renderer).error());

  log->debug("Creating postprocessor");
  Postprocessor postprocessor = Postprocessor::create(dev, buffers);

  log->info("Viewer created");
  return Viewer(std::move(buffers), std::move(*preprocessor), std::move(radix_sorter), std::move(*renderer),
                std::move(postprocessor), static_cast<std::uint32_t>(gaussians.size()));
}

}  // namespace brisa
