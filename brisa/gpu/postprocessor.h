// Query post-processing: the passes that turn a rectangle or brush query's
// results into selection bits (see Viewer::record_rect_selection).
#pragma once
#include <cstdint>

#include "brisa/gpu/viewer_buffers.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"

namespace brisa {

class Postprocessor {
 public:
  // Builds the pre and main pipelines and their bind groups over the
  // viewer's postprocess indirect args, query, query result count, query
  // results and selection buffers. Logs on "brisa::postprocessor". Fails
  // only when the shader text cannot be assembled (ShaderTextMissing).
  // The layouts, shaders and pipelines come from `pipelines` (the device's cache).
  static qorm::Expected<Postprocessor, ViewerError> create(qorm::gpu::PipelineCache& pipelines,
                                                           const ViewerBuffers& buffers);

  // Records the pre pass (the main pass's dispatch size from the result
  // count into `indirect_args`, the viewer's "Postprocessor Indirect Args
  // Buffer", and for a Set the selection's `selection_words` words cleared),
  // then the main pass: each result's bit ORed in (Set, Add) or cleared
  // (Remove), by the op of the query buffer. Records nothing for a scene
  // without splats.
  void record(WGPUCommandEncoder encoder, WGPUBuffer indirect_args, std::uint32_t selection_words) const;

  const qorm::gpu::ComputePipeline& pre_pipeline() const { return pre_pipeline_; }
  const qorm::gpu::ComputePipeline& pipeline() const { return pipeline_; }
  const qorm::gpu::BindGroup& pre_bind_group() const { return pre_bind_group_; }
  const qorm::gpu::BindGroup& bind_group() const { return bind_group_; }
  std::uint32_t workgroup_size() const { return workgroup_size_; }

 private:
  Postprocessor() = default;

  qorm::gpu::BindGroupLayout pre_bind_group_layout_;
  qorm::gpu::BindGroupLayout bind_group_layout_;
  qorm::gpu::ComputePipeline pre_pipeline_;
  qorm::gpu::ComputePipeline pipeline_;
  qorm::gpu::BindGroup pre_bind_group_;
  qorm::gpu::BindGroup bind_group_;
  std::uint32_t workgroup_size_ = 1;
};

}  // namespace brisa
