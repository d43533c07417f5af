// Builders for labelled WebGPU objects of the splat stages.
#include "brisa/gpu/gpu_util.h"

#include <vector>

#include "platform/webgpu/strings.h"

namespace brisa::gpu_util {

using qorm::gpu::view;

// Fills WebGPU descriptors from labels and spans and returns the created objects in owning
// handles. An array too large for one binding is handled in two places that have to agree:
// with_split_entries adds the extra layout entries, and create_buffer_bind_group binds the
// matching buffer ranges. Both number the extra bindings alike, so a layout and its bind group
// need the same splits. ComputePass begins its pass on construction and ends it on destruction, so
// its scope decides when the next pass on that encoder may begin.
WGPULimits device_limits(WGPUDevice device) {
  WGPULimits limits{};
  wgpuDeviceGetLimits(device, &limits);
  return limits;
}

WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                      WGPUBufferBindingType type, std::uint64_t min_binding_size) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = visibility;
  entry.buffer.type = type;
  entry.buffer.hasDynamicOffset = 0;
  // With 0, WebGPU leaves the check of the bound size against the shader's needs to the time of
  // the dispatch instead of bind group creation.
  entry.buffer.minBindingSize = min_binding_size;
  return entry;
}

qorm::gpu::BindGroupLayout create_bind_group_layout(WGPUDevice device, std::string_view label,
                                                    std::span<const WGPUBindGroupLayoutEntry> entries) {
  WGPUBindGroupLayoutDescriptor desc{};
  desc.label = view(label);
  desc.entryCount = entries.size();
  desc.entries = entries.data();
  return qorm::gpu::BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

qorm::gpu::PipelineLayout create_pipeline_layout(WGPUDevice device, std::string_view label,
                                                 WGPUBindGroupLayout group0) {
  WGPUPipelineLayoutDescriptor desc{};
  desc.label = view(label);
  desc.bindGroupLayoutCount = 1;
  // Points at the by-value parameter, which lives until the create call has returned.
  desc.bindGroupLayouts = &group0;
  desc.immediateSize = 0;
  return qorm::gpu::PipelineLayout(wgpuDeviceCreatePipelineLayout(device, &desc));
}

qorm::gpu::ComputePipeline create_compute_pipeline(WGPUDevice device, std::string_view label,
                                                   WGPUPipelineLayout layout, WGPUShaderModule module,
                                                   std::string_view entry_point,
                                                   std::span<const WGPUConstantEntry> constants) {
  WGPUComputePipelineDescriptor desc{};
  desc.label = view(label);
  desc.layout = layout;
  desc.compute.module = module;
  desc.compute.entryPoint = view(entry_point);
  desc.compute.constantCount = constants.size();
  desc.compute.constants = constants.empty() ? nullptr : constants.data();
  return qorm::gpu::ComputePipeline(wgpuDeviceCreateComputePipeline(device, &desc));
}

// Entry i describes binding i, so a binding number doubles as an index into the entries. Each
// binding named in `ranges` or `splits` must therefore be below buffers.size().
qorm::gpu::BindGroup create_buffer_bind_group(WGPUDevice device, std::string_view label,
                                              WGPUBindGroupLayout layout,
                                              std::span<const WGPUBuffer> buffers,
                                              std::span<const SplitArray> splits,
                                              std::span<const BoundRange> ranges) {
  std::vector<WGPUBindGroupEntry> entries(buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    entries[i].binding = static_cast<std::uint32_t>(i);
    entries[i].buffer = buffers[i];
    entries[i].offset = 0;
    entries[i].size = WGPU_WHOLE_SIZE;
  }
  for (const BoundRange& r : ranges) {
    entries[r.binding].offset = r.offset;
    entries[r.binding].size = r.size;
  }
  // Range 0 stays in the array's own entry and only its size is cut. The others are appended after
  // the entries indexed above: with first_extra_binding 13 and 3 bindings, k = 1 goes to binding
  // 13 and k = 2 to 14, both on the same buffer.
  for (const SplitArray& a : splits) {
    entries[a.binding].size = a.split.size(0);
    for (std::uint32_t k = 1; k < a.split.bindings; ++k) {
      WGPUBindGroupEntry e{};
      e.binding = a.first_extra_binding + k - 1;
      e.buffer = buffers[a.binding];
      e.offset = a.split.offset(k);
      e.size = a.split.size(k);
      entries.push_back(e);
    }
  }
  WGPUBindGroupDescriptor desc{};
  desc.label = view(label);
  desc.layout = layout;
  desc.entryCount = entries.size();
  desc.entries = entries.data();
  return qorm::gpu::BindGroup(wgpuDeviceCreateBindGroup(device, &desc));
}

std::vector<WGPUBindGroupLayoutEntry> with_split_entries(std::span<const WGPUBindGroupLayoutEntry> entries,
                                                         std::span<const SplitArray> splits) {
  std::vector<WGPUBindGroupLayoutEntry> all(entries.begin(), entries.end());
  for (const SplitArray& a : splits) {
    for (std::uint32_t k = 1; k < a.split.bindings; ++k) {
      // Indexes by binding number, so `entries` must be in binding order from 0 without gaps. The
      // copy keeps the array's type and visibility; just the binding number changes.
      WGPUBindGroupLayoutEntry e = entries[a.binding];
      e.binding = a.first_extra_binding + k - 1;
      all.push_back(e);
    }
  }
  return all;
}

ComputePass::ComputePass(WGPUCommandEncoder encoder, std::string_view label) {
  WGPUComputePassDescriptor desc{};
  desc.label = view(label);
  pass_.reset(wgpuCommandEncoderBeginComputePass(encoder, &desc));
}

ComputePass::~ComputePass() {
  // The body runs before pass_ is destroyed, so the pass is ended while its handle is still held.
  if (pass_) wgpuComputePassEncoderEnd(pass_.get());
}

void ComputePass::set(WGPUComputePipeline pipeline, WGPUBindGroup bind_group) {
  wgpuComputePassEncoderSetPipeline(pass_.get(), pipeline);
  wgpuComputePassEncoderSetBindGroup(pass_.get(), 0, bind_group, 0, nullptr);
}

void ComputePass::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  wgpuComputePassEncoderDispatchWorkgroups(pass_.get(), x, y, z);
}

// The GPU reads three u32 group counts at `offset` when the pass executes, so earlier GPU work can
// still write them after this call is recorded.
void ComputePass::dispatch_indirect(WGPUBuffer indirect, std::uint64_t offset) {
  wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass_.get(), indirect, offset);
}

}  // namespace brisa::gpu_util
