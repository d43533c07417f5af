// The preprocess stage: culls the splats against the view volume each frame,
// fills the visible list with depth keys and the draw's instance count, and
// writes the sort's dispatch size (three compute passes).
#pragma once
#include <cstdint>
#include <vector>

#include "brisa/gpu/viewer_buffers.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"

namespace brisa {

class Preprocessor {
 public:
  // Builds the bind group layout, shader, the pre / main / post pipelines and
  // the bind group over the viewer's buffers, binding the packed splats and
  // the query results as split in `buffers.bindings` (extra ranges at
  // bindings 13 and up). Does not fail: the Viewer checks the scene's size
  // before. Logs on "brisa::preprocessor". The layout, shader and pipelines
  // come from `pipelines` (the device's cache).
  static qorm::Expected<Preprocessor, ViewerError> create(qorm::gpu::PipelineCache& pipelines,
                                                          const ViewerBuffers& buffers);

  // Starts making, in `pipelines`, the pipelines of a scene within one
  // binding (what most scenes are), ahead of the first preprocessor.
  static void prepare(qorm::gpu::PipelineCache& pipelines);

  // Records the three passes for `count` splats into `encoder`: reset the
  // counters, cull and append (ceil(count / X) workgroups), then write the
  // sort's dispatch size and the key padding. Records nothing for a scene
  // without splats.
  void preprocess(WGPUCommandEncoder encoder, std::uint32_t count);

  // X of the main pass's workgroup size (X, 1, 1).
  std::uint32_t workgroup_size() const { return workgroup_size_; }

 private:
  Preprocessor() = default;

  qorm::gpu::BindGroupLayout bind_group_layout_;
  qorm::gpu::BindGroup bind_group_;                    // the only one, or the first range's
  std::vector<qorm::gpu::BindGroup> chunk_bind_groups_;  // one per range of a split scene
  std::vector<std::uint32_t> chunk_sizes_;               // splats per range
  qorm::gpu::Buffer chunk_buffer_;                       // each range's first splat index
  qorm::gpu::ComputePipeline pre_pipeline_;
  qorm::gpu::ComputePipeline pipeline_;
  qorm::gpu::ComputePipeline post_pipeline_;
  std::uint32_t workgroup_size_ = 1;
};

}  // namespace brisa
