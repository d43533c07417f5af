// The render stage's projection pass, pipeline, bind groups and draw.
#include "brisa/renderer.h"

#include <array>

#include "brisa/gpu_records.h"
#include "brisa/gpu_util.h"
#include "brisa/shader_text.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {
namespace {

// Extra ranges: the records' first, then the query results'.
std::vector<SplitArray> render_split_arrays(const SceneBindings& b) {
  std::vector<SplitArray> arrays;
  std::uint32_t next = 6;
  if (b.splat_records.split()) {
    arrays.push_back({"splat_records", 2, b.splat_records, next});
    next += b.splat_records.bindings - 1;
  }
  if (b.query_results.split()) arrays.push_back({"query_results", 5, b.query_results, next});
  return arrays;
}

std::vector<SplitArray> project_split_arrays(const SceneBindings& b) {
  if (!b.splat_records.split()) return {};
  return {SplitArray{"splat_records", 9, b.splat_records, 11}};
}

}  // namespace

qorm::Expected<Renderer, ViewerError> Renderer::create(WGPUDevice device, WGPUTextureFormat target_format,
                                                       const WGPUDepthStencilState* depth_or_null,
                                                       const ViewerBuffers& buffers) {
  using namespace gpu_util;
  using qorm::gpu::view;
  auto log = qorm::log::get("brisa::renderer");
  const std::vector<SplitArray> splits = render_split_arrays(buffers.bindings);
  const std::vector<SplitArray> project_splits = project_split_arrays(buffers.bindings);
  const PackingSnippets snippets = packing_snippets_in_use();

  Renderer r;
  log->debug("Creating renderer bind group layout");
  constexpr WGPUShaderStage kVertex = WGPUShaderStage_Vertex;
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  const std::array table{
      buffer_entry(0, kVertex, WGPUBufferBindingType_Uniform),           // camera
      buffer_entry(1, kVertex, WGPUBufferBindingType_Uniform),           // gaussian_transform
      buffer_entry(2, kVertex, WGPUBufferBindingType_ReadOnlyStorage),   // splat_records
      buffer_entry(3, kFragment, WGPUBufferBindingType_Uniform),         // query
      buffer_entry(4, kFragment, WGPUBufferBindingType_Storage),         // query_result_count
      buffer_entry(5, kFragment, WGPUBufferBindingType_Storage),         // query_results
  };
  const std::vector<WGPUBindGroupLayoutEntry> entries = with_split_entries(table, splits);
  r.bind_group_layout_ = create_bind_group_layout(device, "Renderer Bind Group Layout", entries);
  log->debug("Creating renderer pipeline layout");
  auto layout = create_pipeline_layout(device, "Renderer Pipeline Layout", r.bind_group_layout_.get());

  log->debug("Creating renderer shader");
  const std::string source =
      split_stage_shader(render_shader_text(shaders::as_text(shaders::render_wgsl()), snippets), splits);
  auto module = qorm::gpu::create_shader_module(device, "Renderer Shader", source);

  log->debug("Creating renderer pipeline");
  r.pipeline_ = qorm::gpu::create_alpha_blended_pipeline(device, {.label = "Renderer Pipeline",
                                                                  .layout = layout.get(),
                                                                  .module = module.get(),
                                                                  .vertex_entry = "vert_main",
                                                                  .fragment_entry = "frag_main",
                                                                  .format = target_format,
                                                                  .depth_stencil = depth_or_null,
                                                                  .strip = true});
  r.layout_ = std::move(layout);
  r.module_ = std::move(module);

  // The projection pass: layout, shader and pipeline.
  constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
  const std::array project_table{
      buffer_entry(0, kCompute, WGPUBufferBindingType_Uniform),           // camera
      buffer_entry(1, kCompute, WGPUBufferBindingType_Uniform),           // model_transform
      buffer_entry(2, kCompute, WGPUBufferBindingType_Uniform),           // gaussian_transform
      buffer_entry(3, kCompute, WGPUBufferBindingType_ReadOnlyStorage),   // gaussians, one range
      buffer_entry(4, kCompute, WGPUBufferBindingType_ReadOnlyStorage),   // indirect_indices
      buffer_entry(5, kCompute, WGPUBufferBindingType_ReadOnlyStorage),   // indirect_args
      buffer_entry(6, kCompute, WGPUBufferBindingType_Uniform),           // selection_highlight
      buffer_entry(7, kCompute, WGPUBufferBindingType_ReadOnlyStorage),   // selection
      buffer_entry(8, kCompute, WGPUBufferBindingType_ReadOnlyStorage),   // gaussians_edit
      buffer_entry(9, kCompute, WGPUBufferBindingType_Storage),           // splat_records
      buffer_entry(10, kCompute, WGPUBufferBindingType_Uniform),          // splat_chunk
  };
  const std::vector<WGPUBindGroupLayoutEntry> project_entries = with_split_entries(project_table, project_splits);
  r.project_bind_group_layout_ =
      create_bind_group_layout(device, "Renderer Projection Bind Group Layout", project_entries);
  auto project_layout =
      create_pipeline_layout(device, "Renderer Projection Pipeline Layout", r.project_bind_group_layout_.get());
  const std::string project_source = split_stage_shader(
      records_wgsl() + render_shader_text(shaders::as_text(shaders::project_wgsl()), snippets), project_splits);
  auto project_module = qorm::gpu::create_shader_module(device, "Renderer Projection Shader", project_source);
  r.project_pipeline_ = create_compute_pipeline(device, "Renderer Projection Pipeline", project_layout.get(),
                                                project_module.get(), "main");
  log->info("Renderer created");

  // The platform refuses zero-sized bindings: a scene without splats gets no
  // bind groups and draws nothing.
  if (wgpuBufferGetSize(buffers.gaussians.get()) == 0) return r;
  const BindingSplit& chunks = buffers.bindings.gaussians;
  r.splat_records_ = qorm::gpu::create_buffer(device, "Renderer Splat Records Buffer",
                                              sizeof(SplatRecord) * chunks.count, WGPUBufferUsage_Storage);
  log->debug("Creating renderer bind group");
  const std::array<WGPUBuffer, 6> bound{
      buffers.camera.get(), buffers.gaussian_transform.get(),  r.splat_records_.get(),
      buffers.query.get(),  buffers.query_result_count.get(), buffers.query_results.get(),
  };
  r.bind_group_ = create_buffer_bind_group(device, "Renderer Bind Group", r.bind_group_layout_.get(), bound, splits);

  // One projection bind group per range of packed splats: the range at
  // binding 3 and its first splat and end at binding 10.
  constexpr std::uint64_t kChunkStride = 256;  // the uniform offset alignment
  std::vector<std::uint32_t> ranges(chunks.bindings * kChunkStride / 4, 0);
  for (std::uint32_t c = 0; c < chunks.bindings; ++c) {
    const std::uint64_t first = chunks.split() ? c * chunks.per_binding : 0;
    ranges[c * kChunkStride / 4] = static_cast<std::uint32_t>(first);
    ranges[c * kChunkStride / 4 + 1] = static_cast<std::uint32_t>(first + chunks.size(c) / chunks.element_size);
  }
  r.chunk_buffer_ = qorm::gpu::create_buffer_from(device, "Renderer Chunk Buffer", std::span<const std::uint32_t>(ranges),
                                                  WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  const std::array<WGPUBuffer, 11> project_bound{
      buffers.camera.get(),           buffers.model_transform.get(), buffers.gaussian_transform.get(),
      buffers.gaussians.get(),        buffers.indirect_indices.get(), buffers.indirect_args.get(),
      buffers.selection_highlight.get(), buffers.selection.get(),   buffers.gaussians_edit.get(),
      r.splat_records_.get(),         r.chunk_buffer_.get(),
  };
  for (std::uint32_t c = 0; c < chunks.bindings; ++c) {
    const std::array<BoundRange, 2> bound_ranges{BoundRange{3, chunks.offset(c), chunks.size(c)},
                                                 BoundRange{10, c * kChunkStride, 16}};
    r.project_bind_groups_.push_back(create_buffer_bind_group(
        device, c == 0 ? "Renderer Projection Bind Group" : "Renderer Projection Chunk Bind Group",
        r.project_bind_group_layout_.get(), project_bound, project_splits, bound_ranges));
  }
  return r;
}

qorm::gpu::RenderPipeline Renderer::create_pipeline(WGPUDevice device, WGPUTextureFormat target_format) const {
  return qorm::gpu::create_alpha_blended_pipeline(device, {.label = "Renderer Pipeline",
                                                           .layout = layout_.get(),
                                                           .module = module_.get(),
                                                           .vertex_entry = "vert_main",
                                                           .fragment_entry = "frag_main",
                                                           .format = target_format,
                                                           .depth_stencil = nullptr,
                                                           .strip = true});
}

void Renderer::project(WGPUCommandEncoder encoder, WGPUBuffer dispatch_indirect) const {
  if (project_bind_groups_.empty()) return;
  gpu_util::ComputePass pass(encoder, "Renderer Projection Compute Pass");
  for (const qorm::gpu::BindGroup& group : project_bind_groups_) {
    pass.set(project_pipeline_.get(), group.get());
    pass.dispatch_indirect(dispatch_indirect);
  }
}

void Renderer::draw(WGPURenderPassEncoder pass, WGPUBuffer indirect_args) const {
  if (!bind_group_) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  wgpuRenderPassEncoderDrawIndirect(pass, indirect_args, 0);
}

void Renderer::draw_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count) const {
  if (!bind_group_ || count == 0) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  // The instance index counts from `first`: the vertex stage reads record
  // `first + i`.
  wgpuRenderPassEncoderDraw(pass, 4, count, 0, first);
}

}  // namespace brisa
