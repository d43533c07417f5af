// Query post-processing: the pipelines that would turn query results into
// selection bits. Built with every Viewer so the query and selection
// machinery is complete; this program never dispatches them.
#pragma once
#include <cstdint>

#include "brisa/viewer_buffers.h"
#include "brisa/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"

namespace brisa {

class Postprocessor {
 public:
  // Builds the pre and main pipelines and their bind groups over the
  // viewer's postprocess indirect args, query, query result count, query
  // results and selection buffers. Logs on "brisa::postprocessor". Fails
  // only when the shader text cannot be assembled (ShaderTextMissing).
  static qorm::Expected<Postprocessor, ViewerError> create(WGPUDevice device, const ViewerBuffers& buffers);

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
