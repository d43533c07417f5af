// The GPU radix sort: orders the visible splats' depth keys (with their splat
// indices as payloads) ascending, stable, entirely on the GPU. Four kernels:
// clear, histogram, prefix sum, and scatter with a decoupled look-back (run
// once per 8-bit digit, alternating even and odd passes).
#pragma once
#include <cstdint>
#include <optional>

#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"

namespace brisa {

class RadixSorter {
 public:
  // Builds the pipelines, then the internal buffers and "radix sort bind
  // group" over `keys` (key array A: 16 bytes per padded key slot, the
  // viewer's "Gaussians Depth Buffer") and `payload` (payload array A: one
  // u32 per splat, the viewer's "Indirect Indices Buffer"); n = payload size
  // / 4. Logs on "brisa::radix_sorter".
  // `lookback_spin_limit` replaces the number of reads a block makes of an
  // unpublished predecessor before counting that block's keys itself (tests
  // use 0 to take that path always). The pipelines come from `pipelines`
  // when given (the device's cache), else are made for this sorter.
  static RadixSorter create(WGPUDevice device, WGPUBuffer keys, WGPUBuffer payload,
                            std::optional<std::uint32_t> lookback_spin_limit = std::nullopt,
                            qorm::gpu::PipelineCache* pipelines = nullptr);
  // Starts making the sort's pipelines in `pipelines` ahead of the first sorter.
  static void prepare(qorm::gpu::PipelineCache& pipelines);

  // Records the four compute passes. `dispatch_indirect` holds (B, 1, 1) at
  // offset 0: the sort covers keys 0 .. 3840 B - 1 (B blocks, B <= blocks of
  // n). Afterwards keys and payloads are ordered by the keys as u32; keys
  // n .. 3840 ceil(n / 3840) - 1 are first set to 0xFFFFFFFF. Records
  // nothing when n is 0.
  void sort(WGPUCommandEncoder encoder, WGPUBindGroup bind_group, WGPUBuffer dispatch_indirect);
  // The same over the sorter's own bind group (the arrays given at creation).
  void sort(WGPUCommandEncoder encoder, WGPUBuffer dispatch_indirect) {
    sort(encoder, bind_group_.get(), dispatch_indirect);
  }

  const qorm::gpu::BindGroup& bind_group() const { return bind_group_; }  // empty when n is 0
  std::uint32_t key_count() const { return n_; }

 private:
  RadixSorter() = default;

  qorm::gpu::ComputePipeline zero_pipeline_;
  qorm::gpu::ComputePipeline histogram_pipeline_;
  qorm::gpu::ComputePipeline prefix_pipeline_;
  qorm::gpu::ComputePipeline scatter_even_pipeline_;
  qorm::gpu::ComputePipeline scatter_odd_pipeline_;
  qorm::gpu::Buffer keys_b_;
  qorm::gpu::Buffer payload_b_;
  qorm::gpu::Buffer internal_;
  qorm::gpu::Buffer info_;
  qorm::gpu::BindGroup bind_group_;
  std::uint32_t n_ = 0;
};

}  // namespace brisa
