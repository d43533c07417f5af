// The splat render stage: a render pipeline without vertex buffers that draws
// each visible splat as one instance of six vertices, in sorted order, with
// "over" blending; drawn indirectly from the visible count.
#pragma once
#include "brisa/viewer_buffers.h"
#include "brisa/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"

namespace brisa {

class Renderer {
 public:
  // Builds "Renderer Pipeline" for a colour target of `target_format`, with
  // `depth_or_null` as its depth-stencil state (null: no depth test), and
  // "Renderer Bind Group" over the viewer's buffers, binding the packed
  // splats and the query results as split in `buffers.bindings` (extra
  // ranges at bindings 11 and up). Does not fail: the Viewer checks the
  // scene's size before. Logs on "brisa::renderer".
  static qorm::Expected<Renderer, ViewerError> create(WGPUDevice device, WGPUTextureFormat target_format,
                                                      const WGPUDepthStencilState* depth_or_null,
                                                      const ViewerBuffers& buffers);

  const qorm::gpu::RenderPipeline& pipeline() const { return pipeline_; }
  const qorm::gpu::BindGroup& bind_group() const { return bind_group_; }  // empty for zero splats

  // Records the draw into an open render pass: this pipeline, bind group 0,
  // then a draw indirect from `indirect_args` (the viewer's "Indirect Args
  // Buffer") at offset 0. Records nothing for a scene without splats.
  void draw(WGPURenderPassEncoder pass, WGPUBuffer indirect_args) const;

 private:
  Renderer() = default;

  qorm::gpu::BindGroupLayout bind_group_layout_;
  qorm::gpu::RenderPipeline pipeline_;
  qorm::gpu::BindGroup bind_group_;
};

}  // namespace brisa
