// The render stage's projection pass, pipeline, bind groups and draw.
#include "brisa/gpu/renderer.h"

#include <array>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/gpu_util.h"
#include "brisa/gpu/shader_text.h"
#include "brisa/gpu/stage_bindings.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {
namespace {

// The stage also decides the kind of binding: WebGPU does not allow writable storage in the vertex
// stage, so splat_records is read-only in the draw's table and writable only in the projection's.
constexpr WGPUShaderStage kVertex = WGPUShaderStage_Vertex;
constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

// The render template's bindings.
constexpr StageBinding kRenderBindings[]{
    {"camera", BindingKind::Uniform, kVertex},
    {"gaussian_transform", BindingKind::Uniform, kVertex},
    {"splat_records", BindingKind::ReadOnlyStorage, kVertex},
    {"query", BindingKind::Uniform, kFragment},
    {"query_result_count", BindingKind::Storage, kFragment},
    {"query_results", BindingKind::Storage, kFragment},
};

// The projection pass's bindings, declared in its shader from this table.
constexpr StageBinding kProjectBindings[]{
    {"camera", BindingKind::Uniform, kCompute, "Camera"},
    {"model_transform", BindingKind::Uniform, kCompute, "ModelTransform"},
    {"gaussian_transform", BindingKind::Uniform, kCompute, "GaussianTransform"},
    {"gaussians", BindingKind::ReadOnlyStorage, kCompute, "array<Gaussian>"},  // one range of packed splats
    {"indirect_indices", BindingKind::ReadOnlyStorage, kCompute, "array<u32>"},
    {"indirect_args", BindingKind::ReadOnlyStorage, kCompute, "IndirectArgs"},
    {"selection_highlight", BindingKind::Uniform, kCompute, "SelectionHighlight"},
    {"selection", BindingKind::ReadOnlyStorage, kCompute, "array<u32>"},
    {"gaussians_edit", BindingKind::ReadOnlyStorage, kCompute, "array<GaussianEdit>"},
    {"splat_records", BindingKind::Storage, kCompute, "array<SplatRecord>"},
    {"splat_chunk", BindingKind::Uniform, kCompute, "vec4<u32>"},  // the range's first splat and its end
};

// Extra ranges, after the table: the records' first, then the query results'.
std::vector<SplitArray> render_split_arrays(const SceneBindings& b) {
  // Numbers the extra bindings after the six of the table. With the records in 3 ranges, the first
  // stays at its table binding, the others take 6 and 7, and the query results' extra ranges start
  // at 8.
  std::vector<SplitArray> arrays;
  std::uint32_t next = std::size(kRenderBindings);
  if (b.splat_records.split()) {
    arrays.push_back({"splat_records", binding_of(kRenderBindings, "splat_records"), b.splat_records, next});
    // One less than the number of ranges, because the first range uses the table's own binding.
    next += b.splat_records.bindings - 1;
  }
  if (b.query_results.split())
    arrays.push_back({"query_results", binding_of(kRenderBindings, "query_results"), b.query_results, next});
  return arrays;
}

// The records are the only array split inside this pass's layout. The packed splats may be split
// too, but they get one bind group per range instead, so they add no bindings here.
std::vector<SplitArray> project_split_arrays(const SceneBindings& b) {
  if (!b.splat_records.split()) return {};
  return {SplitArray{"splat_records", binding_of(kProjectBindings, "splat_records"), b.splat_records,
                     std::size(kProjectBindings)}};
}

// The projection shader's text over `splits`.
qorm::Expected<std::string, ViewerError> project_shader(const std::vector<SplitArray>& splits) {
  // The declarations are generated from kProjectBindings, so the shader's binding numbers follow
  // the table and cannot drift from the layout entries made from it.
  return split_stage_shader(records_wgsl() + wgsl_declarations(kProjectBindings) +
                                render_shader_text(shaders::as_text(shaders::project_wgsl()), packing_snippets_in_use()),
                            splits);
}

}  // namespace

// Label, entries, text and entry point must stay equal to those create() uses for an unsplit
// scene, or the pipeline made here is not the one it asks for. A scene with split records has
// other entries and another text.
void Renderer::prepare(qorm::gpu::PipelineCache& pipelines) {
  const auto source = project_shader({});
  // Nothing is reported here; create() builds its text again and returns an error to its caller.
  if (!source) return;
  const std::vector<WGPUBindGroupLayoutEntry> entries = layout_entries(kProjectBindings);
  pipelines.prepare_compute(
      {.label = "Renderer Projection Pipeline", .entries = entries, .wgsl = *source, .entry_point = "main"});
}

// Makes both pipelines before any buffer, so a shader text that cannot be built returns early with
// nothing allocated for the scene. Buffers and bind groups follow only when there are splats;
// without them the returned renderer has valid pipelines, and project() and the draws record
// nothing.
qorm::Expected<Renderer, ViewerError> Renderer::create(qorm::gpu::PipelineCache& pipelines,
                                                       WGPUTextureFormat target_format,
                                                       const WGPUDepthStencilState* depth_or_null,
                                                       const ViewerBuffers& buffers) {
  using namespace gpu_util;
  WGPUDevice device = pipelines.device();
  using qorm::gpu::view;
  auto log = qorm::log::get("brisa::renderer");
  const std::vector<SplitArray> splits = render_split_arrays(buffers.bindings);
  const std::vector<SplitArray> project_splits = project_split_arrays(buffers.bindings);
  const PackingSnippets snippets = packing_snippets_in_use();

  Renderer r;
  log->debug("Creating renderer bind group layout");
  // Entries and shader text must come from the same `splits`, since each extra range needs both a
  // layout entry and a declaration. Both are kept in the renderer so that create_pipeline can
  // build the same draw again.
  r.entries_ = with_split_entries(layout_entries(kRenderBindings), splits);
  // The clone gives the renderer a handle of its own beside the one in the cache.
  r.bind_group_layout_ = pipelines.layout("Renderer Bind Group Layout", r.entries_).group.clone();
  auto source = split_stage_shader(render_shader_text(shaders::as_text(shaders::render_wgsl()), snippets), splits);
  if (!source) return qorm::unexpected(source.error());
  r.source_ = std::move(*source);

  log->debug("Creating renderer pipeline");
  // The strip topology goes with the four vertices per instance that draw_range passes.
  r.pipeline_ = pipelines.render({.label = "Renderer Pipeline",
                                  .entries = r.entries_,
                                  .wgsl = r.source_,
                                  .vertex_entry = "vert_main",
                                  .fragment_entry = "frag_main",
                                  .format = target_format,
                                  .depth_stencil = depth_or_null,
                                  .strip = true});

  // The projection pass: layout, shader and pipeline.
  const std::vector<WGPUBindGroupLayoutEntry> project_entries =
      with_split_entries(layout_entries(kProjectBindings), project_splits);
  r.project_bind_group_layout_ =
      pipelines.layout("Renderer Projection Bind Group Layout", project_entries).group.clone();
  const auto project_source = project_shader(project_splits);
  if (!project_source) return qorm::unexpected(project_source.error());
  r.project_pipeline_ = pipelines.compute({.label = "Renderer Projection Pipeline",
                                           .entries = project_entries,
                                           .wgsl = *project_source,
                                           .entry_point = "main"});
  log->info("Renderer created");

  // The platform refuses zero-sized bindings: a scene without splats gets no
  // bind groups and draws nothing.
  if (wgpuBufferGetSize(buffers.gaussians.get()) == 0) return r;
  const BindingSplit& chunks = buffers.bindings.gaussians;
  // Room for chunks.count records, fixed at creation rather than following the visible count, so a
  // frame in which no splat is culled still fits.
  r.splat_records_ = qorm::gpu::create_buffer(device, "Renderer Splat Records Buffer",
                                              sizeof(SplatRecord) * chunks.count, WGPUBufferUsage_Storage);
  log->debug("Creating renderer bind group");
  // Positions must match kRenderBindings. The records buffer is given whole here and `splits`
  // spreads it over its bindings.
  const std::array<WGPUBuffer, std::size(kRenderBindings)> bound{
      buffers.camera.get(), buffers.gaussian_transform.get(),  r.splat_records_.get(),
      buffers.query.get(),  buffers.query_result_count.get(), buffers.query_results.get(),
  };
  r.bind_group_ = create_buffer_bind_group(device, "Renderer Bind Group", r.bind_group_layout_.get(), bound, splits);

  // One projection bind group per range of packed splats: the range at the
  // gaussians' binding and its first splat and end in splat_chunk.
  constexpr std::uint64_t kChunkStride = 256;  // the uniform offset alignment
  // One 256-byte slot per range, counted in u32: 64 words each, of which the first two are used
  // and the rest stay 0.
  std::vector<std::uint32_t> ranges(chunks.bindings * kChunkStride / 4, 0);
  for (std::uint32_t c = 0; c < chunks.bindings; ++c) {
    // An unsplit scene has one range starting at splat 0. Otherwise, with 1000 splats per binding
    // and 500 in the second range, range 1 stores 1000 in word 64 and 1500 in word 65.
    const std::uint64_t first = chunks.split() ? c * chunks.per_binding : 0;
    ranges[c * kChunkStride / 4] = static_cast<std::uint32_t>(first);
    // size(c) is in bytes, hence the division to get splats. The end is exclusive and uses the
    // range's real size, as the last range can be shorter than the others.
    ranges[c * kChunkStride / 4 + 1] = static_cast<std::uint32_t>(first + chunks.size(c) / chunks.element_size);
  }
  r.chunk_buffer_ = qorm::gpu::create_buffer_from(device, "Renderer Chunk Buffer", std::span<const std::uint32_t>(ranges),
                                                  WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  // Positions must match kProjectBindings. Packed splats and chunk buffer are listed whole;
  // bound_ranges below narrows them for each group.
  const std::array<WGPUBuffer, std::size(kProjectBindings)> project_bound{
      buffers.camera.get(),           buffers.model_transform.get(), buffers.gaussian_transform.get(),
      buffers.gaussians.get(),        buffers.indirect_indices.get(), buffers.indirect_args.get(),
      buffers.selection_highlight.get(), buffers.selection.get(),   buffers.gaussians_edit.get(),
      r.splat_records_.get(),         r.chunk_buffer_.get(),
  };
  for (std::uint32_t c = 0; c < chunks.bindings; ++c) {
    // Only these two bindings differ between the groups. The slot's offset is a multiple of 256,
    // and its 16 bytes are the vec4<u32> the shader declares.
    const std::array<BoundRange, 2> bound_ranges{
        BoundRange{binding_of(kProjectBindings, "gaussians"), chunks.offset(c), chunks.size(c)},
        BoundRange{binding_of(kProjectBindings, "splat_chunk"), c * kChunkStride, 16}};
    // Every group binds the same records buffer, so the dispatches of all ranges fill one array in
    // draw order, which the draw then reads without knowing about the ranges.
    r.project_bind_groups_.push_back(create_buffer_bind_group(
        device, c == 0 ? "Renderer Projection Bind Group" : "Renderer Projection Chunk Bind Group",
        r.project_bind_group_layout_.get(), project_bound, project_splits, bound_ranges));
  }
  return r;
}

// Uses the stored entries and text, so bind_group_ also fits the pipeline returned. Without a
// depth-stencil state it can only be used in render passes that have no depth attachment.
qorm::gpu::RenderPipeline Renderer::create_pipeline(qorm::gpu::PipelineCache& pipelines,
                                                   WGPUTextureFormat target_format) const {
  return pipelines.render({.label = "Renderer Pipeline",
                           .entries = entries_,
                           .wgsl = source_,
                           .vertex_entry = "vert_main",
                           .fragment_entry = "frag_main",
                           .format = target_format,
                           .depth_stencil = nullptr,
                           .strip = true});
}

qorm::gpu::RenderPipeline Renderer::create_pipeline(WGPUDevice device, WGPUTextureFormat target_format) const {
  // The cache lives for this call only, so each call builds the pipeline anew; a caller that needs
  // it often should keep the result or use the overload above.
  qorm::gpu::PipelineCache own(nullptr, device);
  return create_pipeline(own, target_format);
}

// Opens its own compute pass, so the encoder must have no other pass open. It has to be recorded
// after the sort, whose order it reads, and before the render pass that draws the records.
void Renderer::project(WGPUCommandEncoder encoder, WGPUBuffer dispatch_indirect) const {
  if (project_bind_groups_.empty()) return;
  gpu_util::ComputePass pass(encoder, "Renderer Projection Compute Pass");
  // Each range gets the full dispatch size, not a share of it: after the sort, splats of one range
  // can lie anywhere in the visible list, so each dispatch has to go over all its blocks.
  // splat_chunk tells the kernel which splats its binding holds.
  for (const qorm::gpu::BindGroup& group : project_bind_groups_) {
    pass.set(project_pipeline_.get(), group.get());
    pass.dispatch_indirect(dispatch_indirect);
  }
}

void Renderer::draw(WGPURenderPassEncoder pass, WGPUBuffer indirect_args) const {
  // Empty exactly when create() found no splats; there is then no records buffer to read either.
  if (!bind_group_) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  // The GPU reads the vertex count, instance count, first vertex and first instance from the
  // buffer when the pass runs, so the CPU need not know how many splats are visible.
  wgpuRenderPassEncoderDrawIndirect(pass, indirect_args, 0);
}

// Nothing here checks the range against the visible count. Records past it were not written for
// this frame, so the caller must keep first + count within it. With first = 100 and count = 50,
// instances 100 to 149 are drawn.
void Renderer::draw_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count) const {
  if (!bind_group_ || count == 0) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  // The instance index counts from `first`: the vertex stage reads record
  // `first + i`.
  wgpuRenderPassEncoderDraw(pass, 4, count, 0, first);
}

}  // namespace brisa
