// Creation of the Viewer's 16 shared buffers (ViewerBuffers), in the order
// the header numbers them.
#include "brisa/gpu/viewer_buffers.h"

#include <algorithm>
#include <span>
#include <type_traits>

#include "brisa/gpu/gpu_records.h"
#include "brisa/scene/packing.h"
#include "platform/log.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {
namespace {

using qorm::gpu::Buffer;
using qorm::gpu::create_buffer;

// Allocates the buffers that the stages of one scene share and gives each the usages its readers
// and writers need. Sizes that grow with the splat count come from viewer_buffer_sizes, which the
// Viewer also uses to report how much memory a failed creation wanted. Small parameter records are
// uploaded with their default or neutral values, while the other new buffers start as zeros, as
// WebGPU guarantees. The packed splats are not copied: their buffer arrives already filled, is
// unmapped and becomes part of the set.
template <class T>
Buffer create_record_buffer(WGPUDevice device, std::string_view label, const T& record,
                            WGPUBufferUsage usage) {
  return qorm::gpu::create_buffer_from(device, label, std::span<const T>(&record, 1), usage);
}

}  // namespace

// Sizes in bytes for n splats. The initialisers are positional, so their order has to match the
// fields of ViewerBufferSizes. The selection takes one 32-bit word per 32 splats, rounded up: 33
// splats give (33 + 31) / 32 = 2 words, 8 bytes. The 16-byte term uses the padded key count
// instead of n, so it does not grow evenly with the scene.
ViewerBufferSizes viewer_buffer_sizes(std::uint64_t n) {
  return ViewerBufferSizes{
      80 * n, 4 * n, 16 * padded_key_count(n), 32 * n, 4 * ((n + 31) / 32), 8 * n,
  };
}

// Takes ownership of `gaussians`, which must be mapped when `count` is above 0. Failed allocations
// are not checked here; the caller wraps the call in an error scope and discards the result.
ViewerBuffers create_viewer_buffers(WGPUDevice device, Buffer gaussians, std::uint64_t count,
                                    const SceneBindings& bindings) {
  auto log = qorm::log::get("brisa");
  const ViewerBufferSizes sizes = viewer_buffer_sizes(count);
  ViewerBuffers b;
  // Kept with the buffers so that later code can tell whether the scene is split, as
  // Viewer::has_tile_path does.
  b.bindings = bindings;

  log->debug("Creating camera buffer");
  // Copied out: a selection puts it back after its own camera (viewer_selection.cpp).
  b.camera = create_buffer(device, "Camera Buffer", sizeof(CameraRecord),
                           WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
  log->debug("Creating model transform buffer");
  b.model_transform = create_record_buffer(device, "Model transform Buffer", ModelTransform{},
                                           WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  log->debug("Creating gaussian transform buffer");
  b.gaussian_transform = create_record_buffer(device, "Gaussian transform Buffer", GaussianTransform{},
                                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  log->debug("Creating gaussians buffer");
  // A mapped buffer cannot be used by submitted GPU work, so this has to happen before the first
  // frame. The buffer of an empty scene was never mapped.
  if (gaussians && count > 0) wgpuBufferUnmap(gaussians.get());  // the copy to the GPU starts here
  b.gaussians = std::move(gaussians);
  log->debug("Creating indirect args buffer");
  // Storage lets a compute pass write the visible count, Indirect lets the draw read it, and
  // CopySrc lets callers copy it out.
  b.indirect_args = create_record_buffer(device, "Indirect Args Buffer", IndirectArgs{},
                                         WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc);
  log->debug("Creating radix sort indirect args buffer");
  b.radix_sort_indirect_args =
      create_record_buffer(device, "Radix Sort Indirect Args Buffer", RadixSortDispatchIndirectArgs{},
                           WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect);
  log->debug("Creating indirect indices buffer");
  b.indirect_indices =
      create_buffer(device, "Indirect Indices Buffer", sizes.indirect_indices, WGPUBufferUsage_Storage);
  log->debug("Creating gaussians depth buffer");
  b.gaussians_depth =
      create_buffer(device, "Gaussians Depth Buffer", sizes.gaussians_depth, WGPUBufferUsage_Storage);
  log->debug("Creating query buffer");
  b.query = create_buffer(device, "Query Buffer", sizeof(Query), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  log->debug("Creating query result count buffer");
  b.query_result_count = create_buffer(device, "Query Result Count Buffer", sizeof(std::uint32_t),
                                       WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  log->debug("Creating query results buffer");
  b.query_results = create_buffer(device, "Query Results Buffer", sizes.query_results,
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  log->debug("Creating postprocess indirect args buffer");
  // 12 bytes are the three 32-bit workgroup counts of an indirect dispatch.
  b.postprocess_indirect_args = create_buffer(device, "Postprocessor Indirect Args Buffer", 12,
                                              WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect);
  log->debug("Creating selection highlight buffer");
  b.selection_highlight = create_record_buffer(device, "Selection Highlight Buffer", SelectionHighlight{},
                                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  log->debug("Creating selection buffer");
  // Copied both ways because the CPU reads the selection back and replaces it. The initial zeros
  // mean that nothing is selected.
  b.selection = create_buffer(device, "Selection Buffer", sizes.selection,
                              WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst);
  log->debug("Creating gaussians edit buffer");
  // Starts as zeros, which is the record of a splat that is neither hidden nor edited.
  b.gaussians_edit = create_buffer(device, "Gaussians Edit Buffer", sizes.gaussians_edit,
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst);
  log->debug("Creating selection edit buffer");
  b.selection_edit = create_record_buffer(device, "Selection Edit Buffer", kNeutralSelectionEdit,
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  return b;
}

}  // namespace brisa
