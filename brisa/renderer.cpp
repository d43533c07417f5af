// The render stage's pipeline, bind group and draw.
#include "brisa/renderer.h"

#include <array>

#include "brisa/gpu_util.h"
#include "brisa/shader_text.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {

qorm::Expected<Renderer, ViewerError> Renderer::create(WGPUDevice device, WGPUTextureFormat target_format,
                                                       const WGPUDepthStencilState* depth_or_null,
                                                       const ViewerBuffers& buffers) {
  using namespace gpu_util;
  using qorm::gpu::view;
  auto log = qorm::log::get("brisa::renderer");
  // Bindings 3 and 7 may be split over bindings 11 and up.
  const std::vector<SplitArray> splits = stage_split_arrays(buffers.bindings, 11, 3, 7);

  Renderer r;
  log->debug("Creating renderer bind group layout");
  constexpr WGPUShaderStage kVertex = WGPUShaderStage_Vertex;
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  const std::array table{
      buffer_entry(0, kVertex, WGPUBufferBindingType_Uniform),            // camera
      buffer_entry(1, kVertex, WGPUBufferBindingType_Uniform),            // model_transform
      buffer_entry(2, kVertex, WGPUBufferBindingType_Uniform),            // gaussian_transform
      buffer_entry(3, kVertex, WGPUBufferBindingType_ReadOnlyStorage),    // gaussians
      buffer_entry(4, kVertex, WGPUBufferBindingType_ReadOnlyStorage),    // indirect_indices
      buffer_entry(5, kFragment, WGPUBufferBindingType_Uniform),          // query
      buffer_entry(6, kFragment, WGPUBufferBindingType_Storage),          // query_result_count
      buffer_entry(7, kFragment, WGPUBufferBindingType_Storage),          // query_results
      buffer_entry(8, kVertex, WGPUBufferBindingType_Uniform),            // selection_highlight
      buffer_entry(9, kVertex, WGPUBufferBindingType_ReadOnlyStorage),    // selection
      buffer_entry(10, kVertex, WGPUBufferBindingType_ReadOnlyStorage),   // gaussians_edit
  };
  const std::vector<WGPUBindGroupLayoutEntry> entries = with_split_entries(table, splits);
  r.bind_group_layout_ = create_bind_group_layout(device, "Renderer Bind Group Layout", entries);
  log->debug("Creating renderer pipeline layout");
  auto layout = create_pipeline_layout(device, "Renderer Pipeline Layout", r.bind_group_layout_.get());

  log->debug("Creating renderer shader");
  const std::string source =
      split_stage_shader(render_shader_text(shaders::as_text(shaders::render_wgsl()), packing_snippets_in_use()), splits);
  auto module = qorm::gpu::create_shader_module(device, "Renderer Shader", source);

  log->debug("Creating renderer pipeline");
  r.pipeline_ = qorm::gpu::create_alpha_blended_pipeline(device, {.label = "Renderer Pipeline",
                                                                  .layout = layout.get(),
                                                                  .module = module.get(),
                                                                  .vertex_entry = "vert_main",
                                                                  .fragment_entry = "frag_main",
                                                                  .format = target_format,
                                                                  .depth_stencil = depth_or_null});
  log->info("Renderer created");

  // The platform refuses zero-sized bindings: a scene without splats gets no
  // bind group and draws nothing.
  if (wgpuBufferGetSize(buffers.gaussians.get()) == 0) return r;
  log->debug("Creating renderer bind group");
  const std::array<WGPUBuffer, 11> bound{
      buffers.camera.get(),           buffers.model_transform.get(), buffers.gaussian_transform.get(),
      buffers.gaussians.get(),        buffers.indirect_indices.get(), buffers.query.get(),
      buffers.query_result_count.get(), buffers.query_results.get(), buffers.selection_highlight.get(),
      buffers.selection.get(),        buffers.gaussians_edit.get(),
  };
  r.bind_group_ = create_buffer_bind_group(device, "Renderer Bind Group", r.bind_group_layout_.get(), bound, splits);
  return r;
}

void Renderer::draw(WGPURenderPassEncoder pass, WGPUBuffer indirect_args) const {
  if (!bind_group_) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndirect(pass, indirect_args, 0);
}

}  // namespace brisa
