// Small builders for the labelled WebGPU objects the splat stages create:
// buffer bind group layouts and bind groups, pipeline layouts, compute
// pipelines and compute passes, and the device limits.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "brisa/gpu/split_bindings.h"
#include "platform/webgpu/handles.h"

namespace brisa::gpu_util {

// The limits the device was created with.
WGPULimits device_limits(WGPUDevice device);

// A layout entry for a whole-buffer binding without dynamic offset.
WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                      WGPUBufferBindingType type, std::uint64_t min_binding_size = 0);

qorm::gpu::BindGroupLayout create_bind_group_layout(WGPUDevice device, std::string_view label,
                                                    std::span<const WGPUBindGroupLayoutEntry> entries);

// A pipeline layout over one bind group layout (group 0), no immediates.
qorm::gpu::PipelineLayout create_pipeline_layout(WGPUDevice device, std::string_view label,
                                                 WGPUBindGroupLayout group0);

// `constants` sets pipeline-overridable constants (none: their defaults).
qorm::gpu::ComputePipeline create_compute_pipeline(WGPUDevice device, std::string_view label,
                                                   WGPUPipelineLayout layout, WGPUShaderModule module,
                                                   std::string_view entry_point,
                                                   std::span<const WGPUConstantEntry> constants = {});

// One binding bound to a byte range of its buffer instead of the whole.
struct BoundRange {
  std::uint32_t binding;
  std::uint64_t offset;
  std::uint64_t size;
};

// A bind group binding buffers[i] whole at binding i; each of `splits`
// instead binds its buffer's ranges: the first at its own binding, the
// others at its extra bindings; each of `ranges` binds only its range.
qorm::gpu::BindGroup create_buffer_bind_group(WGPUDevice device, std::string_view label,
                                              WGPUBindGroupLayout layout,
                                              std::span<const WGPUBuffer> buffers,
                                              std::span<const SplitArray> splits = {},
                                              std::span<const BoundRange> ranges = {});

// `entries` followed by a copy of the split array's entry for each extra
// range of `splits`, at the extra bindings.
std::vector<WGPUBindGroupLayoutEntry> with_split_entries(std::span<const WGPUBindGroupLayoutEntry> entries,
                                                         std::span<const SplitArray> splits);

// A labelled compute pass, ended when the object goes away. Record with get().
class ComputePass {
 public:
  ComputePass(WGPUCommandEncoder encoder, std::string_view label);
  ~ComputePass();
  ComputePass(const ComputePass&) = delete;
  ComputePass& operator=(const ComputePass&) = delete;

  WGPUComputePassEncoder get() const { return pass_.get(); }
  // Sets the pipeline and bind group 0 (no dynamic offsets).
  void set(WGPUComputePipeline pipeline, WGPUBindGroup bind_group);
  void dispatch(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void dispatch_indirect(WGPUBuffer indirect, std::uint64_t offset = 0);

 private:
  qorm::gpu::ComputePassEncoder pass_;
};

}  // namespace brisa::gpu_util
