// The postprocess stage's pipelines and bind groups.
#include "brisa/postprocessor.h"

#include <algorithm>
#include <array>

#include "brisa/gpu_util.h"
#include "brisa/shader_text.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/resources.h"

namespace brisa {

Postprocessor Postprocessor::create(WGPUDevice device, const ViewerBuffers& buffers) {
  using namespace gpu_util;
  auto log = qorm::log::get("brisa::postprocessor");
  const WGPULimits limits = device_limits(device);
  Postprocessor p;
  p.workgroup_size_ = std::max(1u, std::min(limits.maxComputeInvocationsPerWorkgroup, limits.maxComputeWorkgroupSizeX));
  const std::string_view template_text = shaders::as_text(shaders::postprocess_wgsl());
  // Binding 2 may be split over bindings 5 and up in the pre shader, 4 and
  // up in the main one (which has no binding 4).
  const std::vector<SplitArray> pre_splits = stage_split_arrays(buffers.bindings, 5, -1, 2);
  const std::vector<SplitArray> splits = stage_split_arrays(buffers.bindings, 4, -1, 2);

  constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
  const std::array table{
      buffer_entry(0, kCompute, WGPUBufferBindingType_Uniform),          // query
      buffer_entry(1, kCompute, WGPUBufferBindingType_ReadOnlyStorage),  // query_result_count
      buffer_entry(2, kCompute, WGPUBufferBindingType_ReadOnlyStorage),  // query_results
      buffer_entry(3, kCompute, WGPUBufferBindingType_Storage),          // selection
      buffer_entry(4, kCompute, WGPUBufferBindingType_Storage),          // indirect_args (pre only)
  };

  log->debug("Creating postprocessor pre pipeline layout");
  const std::vector<WGPUBindGroupLayoutEntry> pre_entries = with_split_entries(table, pre_splits);
  const std::vector<WGPUBindGroupLayoutEntry> entries = with_split_entries(std::span(table).first(4), splits);
  p.pre_bind_group_layout_ = create_bind_group_layout(device, "Postprocessor Pre Bind Group Layout", pre_entries);
  auto pre_layout =
      create_pipeline_layout(device, "Postprocessor Pre Pipeline Layout", p.pre_bind_group_layout_.get());
  log->debug("Creating postprocessor pre shader module");
  auto pre_module = qorm::gpu::create_shader_module(device, "Postprocessor Pre Shader",
                                                    split_stage_shader(postprocess_pre_shader_text(template_text, p.workgroup_size_), pre_splits));
  log->debug("Creating postprocessor pre pipeline");
  p.pre_pipeline_ =
      create_compute_pipeline(device, "Postprocessor Pre Pipeline", pre_layout.get(), pre_module.get(), "pre_main");

  log->debug("Creating postprocessor pipeline layout");
  p.bind_group_layout_ = create_bind_group_layout(device, "Postprocessor Bind Group Layout", entries);
  auto layout = create_pipeline_layout(device, "Postprocessor Pipeline Layout", p.bind_group_layout_.get());
  log->debug("Creating postprocessor shader module");
  auto module = qorm::gpu::create_shader_module(device, "Postprocessor Shader",
                                                split_stage_shader(postprocess_main_shader_text(template_text, p.workgroup_size_), splits));
  log->debug("Creating postprocessor pipeline");
  p.pipeline_ = create_compute_pipeline(device, "Postprocessor Pipeline", layout.get(), module.get(), "main");
  log->info("Postprocessor created");

  // The platform refuses zero-sized bindings: no bind groups without splats.
  if (wgpuBufferGetSize(buffers.query_results.get()) == 0) return p;
  log->debug("Creating postprocessor bind groups");
  const std::array<WGPUBuffer, 5> bound{buffers.query.get(), buffers.query_result_count.get(),
                                        buffers.query_results.get(), buffers.selection.get(),
                                        buffers.postprocess_indirect_args.get()};
  p.pre_bind_group_ =
      create_buffer_bind_group(device, "Pre Postprocessor Pre Bind Group", p.pre_bind_group_layout_.get(), bound,
                               pre_splits);
  p.bind_group_ = create_buffer_bind_group(device, "Postprocessor Bind Group", p.bind_group_layout_.get(),
                                           std::span(bound).first(4), splits);
  return p;
}

}  // namespace brisa
