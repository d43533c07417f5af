// The splat render stage: a projection compute pass that writes, once per
// frame, one splat record per visible splat in draw order (centre, axes,
// colour), and a render pipeline without vertex buffers that draws each
// visible splat as one instance of a four-vertex strip from its record, in
// sorted order, with "over" blending; drawn indirectly from the visible count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "brisa/gpu/viewer_buffers.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"

namespace brisa {

class Renderer {
 public:
  // Builds "Renderer Pipeline" for a colour target of `target_format`, with
  // `depth_or_null` as its depth-stencil state (null: no depth test), and
  // "Renderer Bind Group" over the viewer's buffers and its "Renderer Splat
  // Records Buffer"; then the projection pass's "Renderer Projection
  // Pipeline" with one bind group per range of packed splats. The records
  // and the query results are bound as split in `buffers.bindings` (extra
  // ranges at binding 6 and up in the render pipeline, 11 and up in the
  // projection). Does not fail: the Viewer checks the scene's size before.
  // Logs on "brisa::renderer". Layouts, shaders and pipelines come from
  // `pipelines` (the device's cache).
  static qorm::Expected<Renderer, ViewerError> create(qorm::gpu::PipelineCache& pipelines,
                                                      WGPUTextureFormat target_format,
                                                      const WGPUDepthStencilState* depth_or_null,
                                                      const ViewerBuffers& buffers);

  // Starts making, in `pipelines`, the projection pipeline of a scene within
  // one binding, ahead of the first renderer.
  static void prepare(qorm::gpu::PipelineCache& pipelines);

  const qorm::gpu::RenderPipeline& pipeline() const { return pipeline_; }
  // The same draw for colour targets of another format, without depth (for
  // a target the tile path also writes).
  qorm::gpu::RenderPipeline create_pipeline(qorm::gpu::PipelineCache& pipelines, WGPUTextureFormat target_format) const;
  // The same, made for this call alone.
  qorm::gpu::RenderPipeline create_pipeline(WGPUDevice device, WGPUTextureFormat target_format) const;
  const qorm::gpu::BindGroup& bind_group() const { return bind_group_; }  // empty for zero splats
  const qorm::gpu::Buffer& splat_records() const { return splat_records_; }

  // Records the projection pass after the sort: one dispatch per range of
  // packed splats, each of `dispatch_indirect`'s (B, 1, 1) workgroups (the
  // sort's dispatch size) covering one sort block of the visible list.
  // Records nothing for a scene without splats.
  void project(WGPUCommandEncoder encoder, WGPUBuffer dispatch_indirect) const;

  // Records the draw into an open render pass: this pipeline, bind group 0,
  // then a draw indirect from `indirect_args` (the viewer's "Indirect Args
  // Buffer") at offset 0. Records nothing for a scene without splats.
  void draw(WGPURenderPassEncoder pass, WGPUBuffer indirect_args) const;
  // The same for the records [first, first + count) of the draw order only,
  // as a direct draw: the caller knows the visible count (read back).
  void draw_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count) const;

 private:
  Renderer() = default;

  qorm::gpu::BindGroupLayout bind_group_layout_;
  std::vector<WGPUBindGroupLayoutEntry> entries_;  // the draw's layout, for create_pipeline
  std::string source_;                             // the draw's shader text
  qorm::gpu::RenderPipeline pipeline_;
  qorm::gpu::BindGroup bind_group_;
  qorm::gpu::Buffer splat_records_;
  qorm::gpu::BindGroupLayout project_bind_group_layout_;
  qorm::gpu::ComputePipeline project_pipeline_;
  std::vector<qorm::gpu::BindGroup> project_bind_groups_;  // one per range of packed splats
  qorm::gpu::Buffer chunk_buffer_;                          // each range's first splat and end
};

}  // namespace brisa
