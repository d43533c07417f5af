// The GPU buffers a Viewer allocates for its stages, sized once from the
// splat count. Numbers in the comments are the buffers' creation order.
#pragma once
#include <cstdint>
#include <optional>

#include <span>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/packing.h"
#include "brisa/gpu/split_bindings.h"
#include "brisa/scene/viewer_error.h"
#include "platform/webgpu/handles.h"

namespace brisa {

// Numbered as in the pipeline's buffer list, where 11 and 17 were CPU
// read-back copies of 10 and 16; nothing read them, so they are not created.
struct ViewerBuffers {
  qorm::gpu::Buffer camera;                       // 1 "Camera Buffer": CameraRecord, 144 B
  qorm::gpu::Buffer model_transform;              // 2 ModelTransform, 48 B
  qorm::gpu::Buffer gaussian_transform;           // 3 GaussianTransform, 8 B
  qorm::gpu::Buffer gaussians;                    // 4 PackedGaussian x n, 80 n B
  qorm::gpu::Buffer indirect_args;                // 5 IndirectArgs (draw source), 16 B
  qorm::gpu::Buffer radix_sort_indirect_args;     // 6 sort dispatch (x, y, z), 12 B
  qorm::gpu::Buffer indirect_indices;             // 7 u32 x n: visible splat indices, then draw order
  qorm::gpu::Buffer gaussians_depth;              // 8 depth keys, 16 x padded(n) B
  qorm::gpu::Buffer query;                        // 9 Query, 32 B
  qorm::gpu::Buffer query_result_count;           // 10 atomic u32
  qorm::gpu::Buffer query_results;                // 12 QueryResult x n
  qorm::gpu::Buffer postprocess_indirect_args;    // 13 dispatch (x, y, z), 12 B
  qorm::gpu::Buffer selection_highlight;          // 14 SelectionHighlight, 16 B
  qorm::gpu::Buffer selection;                    // 15 one bit per splat, 4 x ceil(n / 32) B
  qorm::gpu::Buffer gaussians_edit;               // 16 GaussianEdit x n
  qorm::gpu::Buffer selection_edit;               // 18 GaussianEdit, 8 B
  // How the stages bind 4 and 12: whole, or split over several bindings
  // when larger than the device's storage binding limit.
  SceneBindings bindings;
};

// Byte sizes of the splat-count-dependent buffers.
struct ViewerBufferSizes {
  std::uint64_t gaussians;         // 80 n
  std::uint64_t indirect_indices;  // 4 n
  std::uint64_t gaussians_depth;   // 16 padded(n)
  std::uint64_t query_results;     // 32 n
  std::uint64_t selection;         // 4 ceil(n / 32)
  std::uint64_t gaussians_edit;    // 8 n
};
ViewerBufferSizes viewer_buffer_sizes(std::uint64_t n);

// Creates the 16 buffers in order with their labels, usages and initial
// contents for a scene of `count` splats; buffer 4 is `gaussians`, created
// and filled before (mapped at creation) and unmapped here at its step.
// Logs each step (debug, target "brisa"). The platform reports creation
// failures through its error handler. `bindings` is stored for the stages.
ViewerBuffers create_viewer_buffers(WGPUDevice device, qorm::gpu::Buffer gaussians, std::uint64_t count,
                                    const SceneBindings& bindings);

}  // namespace brisa
