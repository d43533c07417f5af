// The splat rendering core of one scene: every GPU buffer the stages share
// and the four stages (preprocess, radix sort, render, postprocess). After
// creation the CPU writes only the camera buffer; the stages do the rest.
//
// Per frame (see the GPU bridge), before the render pass and inside it:
//   viewer.record_compute(queue, encoder, camera);  // camera write, preprocess, sort, projection
//   viewer.draw(pass);                              // the indirect splat draw
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "brisa/camera_record.h"
#include "brisa/gaussian.h"
#include "brisa/postprocessor.h"
#include "brisa/preprocessor.h"
#include "brisa/radix_sorter.h"
#include "brisa/renderer.h"
#include "brisa/viewer_buffers.h"
#include "brisa/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/handles.h"

namespace brisa {

// The limits a scene is split and checked against: the device's, with the
// binding limit lowered to `max_binding_size` when that is non-zero and
// smaller.
SceneLimits scene_limits(WGPUDevice device, std::uint64_t max_binding_size = 0);

class Viewer {
 public:
  // Packs and uploads `gaussians`, creates the 16 buffers and the four
  // stages in order, logging each step (target "brisa"; "Viewer created" at
  // info). The render pipeline targets `target_format` with `depth_or_null`
  // as its depth-stencil state (null: none). A packed scene (80 bytes per
  // splat) above the device's max storage buffer binding size is bound as
  // several ranges of its one buffer, and so are the query results; the
  // image is the same. Fails with ModelSizeExceedsDeviceLimit, before
  // anything is allocated, when the device cannot hold the scene even so
  // (see scene_fits). A scene of zero splats gets its buffers and pipelines
  // but no bind groups (zero-sized bindings are invalid), and its stages
  // record nothing. `max_binding_size`, when non-zero and below the
  // device's, is used as the binding limit instead (tests split small
  // scenes with it).
  static qorm::Expected<Viewer, ViewerError> create(const qorm::gpu::Device& device,
                                                    WGPUTextureFormat target_format,
                                                    const WGPUDepthStencilState* depth_or_null,
                                                    const Gaussians& gaussians, std::uint64_t max_binding_size = 0);
  // The same from records packed before (pack_gaussians), for instance on a
  // loading thread while the previous scene is still drawn.
  static qorm::Expected<Viewer, ViewerError> create(const qorm::gpu::Device& device,
                                                    WGPUTextureFormat target_format,
                                                    const WGPUDepthStencilState* depth_or_null,
                                                    std::span<const PackedGaussian> packed,
                                                    std::uint64_t max_binding_size = 0);

  // Records the compute work of one frame seen through `camera` into
  // `encoder`: writes the record to the camera buffer through `queue`, then
  // the preprocess passes, the sort and the render stage's projection pass.
  // Records nothing but the write for a scene without splats. While the
  // record is the one of the last call (same view, projection and viewport)
  // and nothing was invalidated since, writes and records nothing: the last
  // frame's visible list, order and splat records still hold. The caller
  // submits every encoder it passes here.
  void record_compute(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera);

  // Makes the next record_compute do its work whatever the camera: for
  // callers that wrote the viewer's buffers themselves (splats, edits,
  // selection, query, transforms).
  void invalidate() { computed_for_.reset(); }

  // Records the splat draw into an open render pass (whose viewport the
  // caller has set): the render pipeline, its bind group and the draw
  // indirect from the visible count of the last recorded compute work.
  // Nothing for a scene without splats.
  void draw(WGPURenderPassEncoder pass) const;

  const qorm::gpu::Buffer& camera_buffer() const { return buffers_.camera; }                  // CameraRecord
  const qorm::gpu::Buffer& indirect_args_buffer() const { return buffers_.indirect_args; }    // draw source
  const qorm::gpu::Buffer& radix_sort_indirect_args_buffer() const {                         // sort dispatch
    return buffers_.radix_sort_indirect_args;
  }
  const ViewerBuffers& buffers() const { return buffers_; }  // all 18, read-only access
  std::uint32_t gaussian_count() const { return gaussian_count_; }

  Preprocessor& preprocessor() { return preprocessor_; }
  RadixSorter& radix_sorter() { return radix_sorter_; }
  Renderer& renderer() { return renderer_; }
  Postprocessor& postprocessor() { return postprocessor_; }

 private:
  template <class Records>
  static qorm::Expected<Viewer, ViewerError> create_from(const qorm::gpu::Device& device,
                                                         WGPUTextureFormat target_format,
                                                         const WGPUDepthStencilState* depth_or_null,
                                                         const Records& records, std::uint64_t max_binding_size);
  Viewer(ViewerBuffers buffers, Preprocessor preprocessor, RadixSorter radix_sorter, Renderer renderer,
         Postprocessor postprocessor, std::uint32_t gaussian_count);

  ViewerBuffers buffers_;
  Preprocessor preprocessor_;
  RadixSorter radix_sorter_;
  Renderer renderer_;
  Postprocessor postprocessor_;
  std::uint32_t gaussian_count_;
  std::optional<CameraRecord> computed_for_;  // the camera of the last recorded compute work
};

}  // namespace brisa
