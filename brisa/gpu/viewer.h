// The splat rendering core of one scene: every GPU buffer the stages share
// and the four stages (preprocess, radix sort, render, postprocess). After
// creation the CPU writes the camera buffer each frame, and the selection
// calls the query, selection and edit buffers; the stages do the rest.
//
// Per frame (see the GPU bridge), before the render pass and inside it:
//   viewer.record_compute(queue, encoder, camera);  // camera write, preprocess, sort, projection
//   viewer.draw(pass);                              // the indirect splat draw
// Selection and hiding (viewer_selection.cpp), between frames:
//   viewer.record_rect_selection(queue, encoder, camera, rect, SelectionOp::Add);  // then submit
//   auto splat = viewer.pick_splat(ctx, camera, point);                           // blocks
//   viewer.write_hidden(queue, viewer.read_selection(ctx).value());              // hide the selected
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brisa/gpu/camera_record.h"
#include "brisa/scene/gaussian.h"
#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/postprocessor.h"
#include "brisa/gpu/preprocessor.h"
#include "brisa/gpu/radix_sorter.h"
#include "brisa/gpu/renderer.h"
#include "brisa/gpu/selection_query.h"
#include "brisa/gpu/tile_renderer.h"
#include "brisa/gpu/viewer_buffers.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"

namespace brisa {

// The limits a scene is split and checked against: the device's, with the
// binding limit lowered to `max_binding_size` when that is non-zero and
// smaller.
SceneLimits scene_limits(WGPUDevice device, std::uint64_t max_binding_size = 0);

// The "Gaussians Buffer" of a scene about to be created, mapped at creation
// so that the packed records are written straight into the memory the GPU
// copy is made from: no CPU array of packed records beside it. Fill every
// record, then hand it to Viewer::create (which unmaps it).
class GaussiansUpload {
 public:
  // Checks a scene of `count` splats against the device (as Viewer::create,
  // `max_binding_size` likewise) and creates the buffer mapped. Fails with
  // ModelSizeExceedsDeviceLimit when the scene does not fit the device's
  // limits, or when the device has not the memory for the buffer (then the
  // limit shown is the largest buffer it could still give, see
  // allocatable_bytes).
  static qorm::Expected<GaussiansUpload, ViewerError> create(const qorm::gpu::Device& device, std::uint64_t count,
                                                             std::uint64_t max_binding_size = 0);
  // The `count` records to write; their contents are undefined until written.
  std::span<PackedGaussian> records() { return {mapped_, static_cast<std::size_t>(count_)}; }
  std::uint64_t size() const { return count_; }  // the record count

 private:
  friend class Viewer;
  GaussiansUpload(qorm::gpu::Buffer buffer, PackedGaussian* mapped, std::uint64_t count, std::uint64_t max_binding_size)
      : buffer_(std::move(buffer)), mapped_(mapped), count_(count), max_binding_size_(max_binding_size) {}
  qorm::gpu::Buffer buffer_;
  PackedGaussian* mapped_ = nullptr;
  std::uint64_t count_ = 0;
  std::uint64_t max_binding_size_ = 0;
};

// Whether the device reported running out of memory while `create` ran
// (an error scope around it): WebGPU reports a failed allocation as an error,
// not as a missing object.
bool ran_out_of_memory(WGPUDevice device, const std::function<void()>& create);

// About the largest storage buffer the device can allocate now, at most
// `wanted` bytes: found by halving from `wanted` (each try is released at
// once). 0 when not even a small one can be had.
std::uint64_t allocatable_bytes(WGPUDevice device, std::uint64_t wanted);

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
  // (see scene_fits), and also when the device runs out of memory for a
  // buffer (see GaussiansUpload::create). A scene of zero splats gets its buffers and pipelines
  // but no bind groups (zero-sized bindings are invalid), and its stages
  // record nothing. `max_binding_size`, when non-zero and below the
  // device's, is used as the binding limit instead (tests split small
  // scenes with it). The stages' layouts, shaders and pipelines come from
  // `pipelines`, the device's cache shared by the viewers of its scenes
  // (null: a cache of this viewer's own), which the viewer keeps for the
  // stages it makes later.
  static qorm::Expected<Viewer, ViewerError> create(const qorm::gpu::Device& device,
                                                    WGPUTextureFormat target_format,
                                                    const WGPUDepthStencilState* depth_or_null,
                                                    const Gaussians& gaussians, std::uint64_t max_binding_size = 0,
                                                    std::shared_ptr<qorm::gpu::PipelineCache> pipelines = nullptr);
  // The same from a filled upload (no copy of the records).
  static qorm::Expected<Viewer, ViewerError> create(const qorm::gpu::Device& device,
                                                    WGPUTextureFormat target_format,
                                                    const WGPUDepthStencilState* depth_or_null,
                                                    GaussiansUpload upload,
                                                    std::shared_ptr<qorm::gpu::PipelineCache> pipelines = nullptr);
  // Starts making, in `pipelines`, the compute pipelines of a scene within
  // one binding (the preprocess, the sort, the projection and the tile
  // path), so that the first viewer finds them made or under way.
  static void prepare_pipelines(qorm::gpu::PipelineCache& pipelines);
  // The same from records packed before (pack_gaussians), for instance on a
  // loading thread while the previous scene is still drawn.
  static qorm::Expected<Viewer, ViewerError> create(const qorm::gpu::Device& device,
                                                    WGPUTextureFormat target_format,
                                                    const WGPUDepthStencilState* depth_or_null,
                                                    std::span<const PackedGaussian> packed,
                                                    std::uint64_t max_binding_size = 0,
                                                    std::shared_ptr<qorm::gpu::PipelineCache> pipelines = nullptr);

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

  // The visible count that draw() draws: a u32 at this offset of
  // indirect_args_buffer() (which allows copies out), valid once the
  // recorded compute work has run.
  static constexpr std::uint64_t kVisibleCountOffset = offsetof(IndirectArgs, instance_count);

  // Records the draw of the splats [first, first + count) of the last
  // computed draw order (count clipped to the visible count is the
  // caller's job). A frame drawn as consecutive ranges over the whole
  // visible count, in order, gives the picture of one draw().
  void draw_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count) const;

  // The tile path (tile_renderer.h), the second way to draw the records of
  // the last record_compute: whether this scene has one (some splats, their
  // records in one binding), and its draw into `target` (an rgba8unorm view
  // with storage binding of placement's size), every pixel written. The
  // tile stage is created on the first draw (on `device`); nothing is
  // recorded without a tile path. Frames in another display mode or with a
  // hit query are drawn by its raster fallback (see tile_renderer.h).
  bool has_tile_path() const;
  void draw_tiles(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder, WGPUTextureView target,
                  const TilePlacement& placement);
  // The tile path's binning alone for the records of the last
  // record_compute (TileRenderer::record_pair_count); the tile stage, when
  // made here, starts with the smallest lists (see
  // TileRenderer::set_pair_capacity).
  void count_tile_pairs(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder,
                        const TilePlacement& placement);
  const std::optional<TileRenderer>& tile_renderer() const { return tile_renderer_; }

  // [SECTION] Selection and hiding (viewer_selection.cpp)
  // Splats are numbered in scene order; a bit set of them is one u32 word
  // per 32 splats, bit i % 32 of word i / 32 for splat i (bits past the last
  // splat are kept as written and mean nothing). Every call that changes
  // the selection, the hidden splats or the query invalidates the cached
  // compute work, so the next frame is drawn with it. For a scene of zero
  // splats each call does nothing, reads back an empty set, picks nothing.

  // Records into `encoder` (which the caller submits; it may be a frame's
  // own, before that frame's record_compute) the compute work of a frame
  // seen through `camera` with a rectangle query
  // (preprocess over every splat, so the answer never comes from a stale
  // frame, then sort and projection), the postprocess passes combining the
  // answer into the selection by `op`, and the query set back to none so
  // that later frames answer nothing. The splats answering are those whose
  // centre is in the view volume and inside `rect`; hidden splats never
  // answer. The camera and query records are written through `queue` into a
  // buffer of this call and copied in the encoder, and afterwards the camera
  // buffer holds again what it held before: several calls may share one
  // encoder, and a camera written through the queue meanwhile still holds.
  void record_rect_selection(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera,
                             const ScreenRect& rect, SelectionOp op);
  // The same for the splats whose centre is within stroke.radius of the
  // stroke's segment (see BrushStroke).
  void record_brush_selection(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera,
                              const BrushStroke& stroke, SelectionOp op);
  // The splat drawn at `point` seen through `camera`: of the splats whose
  // drawn quad covers the viewport pixel holding the point, the one
  // contributing most to that pixel in the back-to-front blend (its alpha
  // there times the transmittance of the splats in front; the front one on a
  // tie). nullopt when none covers it or the point is outside the viewport.
  // Runs a frame's compute work and the render stage with a hit query into
  // a 1 x 1 target of its own (the viewport moved so that its pixel is the
  // point's), submits, waits and reads the answers back; the query is none
  // again afterwards. Hidden splats never answer. Errors are read-back
  // failures.
  qorm::Expected<std::optional<std::uint32_t>, std::string> pick_splat(const qorm::gpu::GpuContext& ctx,
                                                                      const CameraRecord& camera,
                                                                      std::array<float, 2> point);
  // The selection's words, read back (blocks until the submitted work is done).
  qorm::Expected<std::vector<std::uint32_t>, std::string> read_selection(const qorm::gpu::GpuContext& ctx) const;
  // Replaces the selection; `words.size()` must be selection_word_count().
  void write_selection(const qorm::gpu::Queue& queue, std::span<const std::uint32_t> words);
  // Hides exactly the splats whose bit is set in `words` (selection_word_count()
  // of them): their edit record becomes kEditEnabled | kEditHidden, every
  // other one all zero (which also drops any colour edit). Hidden splats are
  // neither drawn (both paths) nor selected nor picked.
  void write_hidden(const qorm::gpu::Queue& queue, std::span<const std::uint32_t> words);
  // The splats whose edit record hides them, as selection words (blocks).
  qorm::Expected<std::vector<std::uint32_t>, std::string> read_hidden(const qorm::gpu::GpuContext& ctx) const;
  std::uint32_t selection_word_count() const { return (gaussian_count_ + 31) / 32; }  // ceil(count / 32)
  std::optional<TileRenderer>& tile_renderer() { return tile_renderer_; }

  const qorm::gpu::Buffer& camera_buffer() const { return buffers_.camera; }                  // CameraRecord
  const qorm::gpu::Buffer& indirect_args_buffer() const { return buffers_.indirect_args; }    // draw source
  const qorm::gpu::Buffer& radix_sort_indirect_args_buffer() const {                         // sort dispatch
    return buffers_.radix_sort_indirect_args;
  }
  const ViewerBuffers& buffers() const { return buffers_; }  // all 16, read-only access
  std::uint32_t gaussian_count() const { return gaussian_count_; }

  Preprocessor& preprocessor() { return preprocessor_; }
  RadixSorter& radix_sorter() { return radix_sorter_; }
  Renderer& renderer() { return renderer_; }
  Postprocessor& postprocessor() { return postprocessor_; }

 private:
  Viewer(qorm::gpu::Device device, std::shared_ptr<qorm::gpu::PipelineCache> pipelines, ViewerBuffers buffers,
         Preprocessor preprocessor, RadixSorter radix_sorter, Renderer renderer, Postprocessor postprocessor,
         std::uint32_t gaussian_count);
  // The compute work of a frame through `camera` with `query`, the query's
  // answer combined by `finish`, then the query cleared and the camera
  // buffer put back (see record_rect_selection).
  void record_query_frame(const qorm::gpu::Queue& queue, WGPUCommandEncoder encoder, const CameraRecord& camera,
                          const Query& query, const std::function<void()>& finish);

  qorm::gpu::Device device_;  // for the buffers and the pipeline of selection calls
  std::shared_ptr<qorm::gpu::PipelineCache> pipelines_;  // for the stages made after creation
  ViewerBuffers buffers_;
  Preprocessor preprocessor_;
  RadixSorter radix_sorter_;
  Renderer renderer_;
  Postprocessor postprocessor_;
  std::uint32_t gaussian_count_;
  std::optional<CameraRecord> computed_for_;  // the camera of the last recorded compute work
  std::optional<TileRenderer> tile_renderer_;  // made on the first draw_tiles
  qorm::gpu::RenderPipeline pick_pipeline_;     // the render stage's draw into pick_splat's target, made on its first call
};

}  // namespace brisa
