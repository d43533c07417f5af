// Creation of the Viewer: buffers, then the four stages in order.
#include "brisa/viewer.h"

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

qorm::Expected<Viewer, ViewerError> Viewer::create(const qorm::gpu::Device& device, WGPUTextureFormat target_format,
                                                   const WGPUDepthStencilState* depth_or_null,
                                                   const Gaussians& gaussians) {
  auto log = qorm::log::get("brisa");
  WGPUDevice dev = device.get();

  // A scene too big for one buffer would be refused by the binding check
  // below anyway; refusing it before packing avoids creating an invalid
  // buffer of that size (the binding limit never exceeds the buffer limit).
  const WGPULimits limits = gpu_util::device_limits(dev);
  const std::uint64_t gaussians_size = viewer_buffer_sizes(gaussians.size()).gaussians;
  if (gaussians_size > limits.maxBufferSize) {
    return qorm::unexpected(ViewerError::model_size_exceeds_device_limit(gaussians_size,
                                                                         limits.maxStorageBufferBindingSize));
  }

  ViewerBuffers buffers = create_viewer_buffers(dev, gaussians);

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
