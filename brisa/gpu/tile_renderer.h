// The tile render stage: a second way to draw the projected splat records,
// in compute. The target is cut into 16 x 16 pixel tiles; each visible
// record is listed in the tiles of its quad's bounding box that its drawn
// ellipse can reach (pairs written in draw order, grouped by tile with a
// stable counting sort), then one workgroup per tile composites its records
// front to back into a storage texture, stopping at each pixel once its
// transmittance is below 1/255. Made for CPU adapters: the counting sort
// walks each chunk of pairs on one invocation.
// The picture is the raster path's (Renderer::draw over a target cleared to
// the background) up to the 8-bit rounding of each blend and what the early
// stop leaves out (less than 1/255).
//
// The tile path draws splat display mode without hit queries, in pair lists
// that grow to what the frames need (see record). Any other frame (another
// mode, a pending hit query, more pairs than the lists hold) is drawn by the
// raster pipeline instead, decided on the GPU: the compositing writes only
// the background and a render pass that follows it (on the same target,
// loaded) draws every visible splat as Renderer::draw does; otherwise that
// pass draws none.
//
// Per frame, after Viewer::record_compute:
//   tiles.record(encoder, queue, target_view, placement);
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/renderer.h"
#include "brisa/gpu/viewer_buffers.h"
#include "platform/webgpu/async_read.h"
#include "platform/webgpu/handles.h"
#include "platform/webgpu/pipeline_cache.h"

namespace brisa {

// Where the splats go in the target, in target pixels.
struct TilePlacement {
  std::uint32_t width = 0, height = 0;       // the target texture's size
  std::array<float, 4> viewport{};           // x, y, width, height (the raster pass's viewport)
  std::array<std::uint32_t, 4> scissor{};    // x, y, width, height; pixels outside get the background
  std::array<float, 3> background{};         // RGB in [0, 1], as the target stores it
  // The rows of 16 x 16 tiles drawn, first and past the last: a band of the
  // target, drawn alone (the splats are binned into the band's part of the
  // scissor only, pixels of other rows are left as they are). By default
  // the whole target.
  std::array<std::uint32_t, 2> tile_rows{0, UINT32_MAX};
};

class TileRenderer {
 public:
  // Tile lists of up to this many (tile, record) pairs per frame by default
  // (a frame that needs more is drawn by the raster fallback).
  static std::uint64_t default_pair_capacity(std::uint64_t splats);

  // The pipelines ("Tile Renderer ..."), its buffers for up to
  // `pair_capacity` pairs (0: default_pair_capacity) and the binning bind
  // group over the viewer's visible count and the renderer's splat records;
  // the capacity is kept within one storage binding.
  // Unavailable (records nothing) for a scene without splats or whose splat
  // records are split over several bindings. Logs on "brisa::tile_renderer".
  // The pipelines come from `pipelines` when given (the device's cache),
  // else are made for this stage.
  static TileRenderer create(WGPUDevice device, const ViewerBuffers& buffers, const Renderer& renderer,
                             std::uint64_t pair_capacity = 0, qorm::gpu::PipelineCache* pipelines = nullptr);
  // Starts making the compute pipelines in `pipelines` ahead of the first stage.
  static void prepare(qorm::gpu::PipelineCache& pipelines);

  bool available() const { return static_cast<bool>(bin_group_); }

  // Records the binning, the sort, the compositing and the fallback pass
  // into `encoder` for the records of the last Viewer::record_compute,
  // writing every pixel of `target` (an rgba8unorm view of placement's size
  // with storage binding and render attachment usage) in the placement's
  // tile rows.
  // Writes the placement through `queue`.
  // The lists grow on their own: each record also copies the frame's pair
  // count for reading back without waiting (the next record starts the map,
  // the instance's events finish it), and a record that finds a frame read
  // back that needed more pairs than the lists hold first makes them hold
  // that many and a quarter more, within the limits of set_pair_capacity.
  // So a view that outgrows the lists is drawn by the raster fallback for a
  // frame or two, then by the tiles again.
  void record(WGPUCommandEncoder encoder, WGPUQueue queue, WGPUTextureView target, const TilePlacement& placement);

  // The binning of record alone (the placement written through `queue`):
  // once it has run, the u32 at kNeededPairsOffset of pair_count_buffer()
  // is the number of pairs the frame needs, whether they fit or not.
  void record_pair_count(WGPUCommandEncoder encoder, WGPUQueue queue, const TilePlacement& placement);
  static constexpr std::uint64_t kNeededPairsOffset = offsetof(PairCount, pairs);
  static constexpr std::uint32_t kTileSize = 16;  // pixels along a tile's side
  static constexpr std::uint64_t kChunkPairs = 61440;  // pairs per chunk of the lists' counting sort

  // Lists for `pairs` pairs from now on (padded, kept within one storage
  // binding, and within what one binding of counts per tile and chunk of
  // kChunkPairs allows for the largest target so far): the pair buffers and
  // the lists are made anew. For callers
  // that know a frame's need (record_pair_count) and want no more memory
  // than that: the default capacity is sized for the largest frames.
  void set_pair_capacity(std::uint64_t pairs);

  // The three steps of record, for measuring them apart (after one record
  // with the same placement): the binning passes, the counting sort of the
  // pairs into the tile lists, the compositing and the fallback pass.
  void record_binning(WGPUCommandEncoder encoder) const;
  void record_sort(WGPUCommandEncoder encoder);
  void record_composite(WGPUCommandEncoder encoder, WGPUTextureView target);

  // The buffer holding the last frame's (x, 1, 1, pairs): more pairs than
  // pair_capacity() made the frame a raster one.
  const qorm::gpu::Buffer& pair_count_buffer() const { return pair_count_; }
  std::uint64_t pair_capacity() const { return capacity_; }

 private:
  TileRenderer() = default;
  void ensure_tiles(std::uint64_t tiles);
  void grow_lists();  // to the need of a frame read back, see record
  WGPUBindGroup target_group(WGPUTextureView target);

  WGPUDevice device_ = nullptr;  // borrowed: the viewer's device outlives its stages
  qorm::gpu::ComputePipeline count_pipeline_, scan_pipeline_, write_pipeline_;
  qorm::gpu::ComputePipeline chunk_count_pipeline_, tile_scan_pipeline_, chunk_scatter_pipeline_;
  qorm::gpu::ComputePipeline composite_pipeline_;
  qorm::gpu::BindGroupLayout composite_layout_;
  qorm::gpu::BindGroupLayout lists_layout_;
  qorm::gpu::BindGroup lists_group_;
  qorm::gpu::Buffer params_, splat_tiles_, block_sums_, invocation_sums_, pair_count_, pair_keys_, pair_records_;
  qorm::gpu::Buffer tile_records_, chunk_counts_, tile_ranges_;  // the lists grouped by tile
  std::uint64_t tile_capacity_ = 0;
  qorm::gpu::BindGroup bin_group_;
  qorm::gpu::BindGroupLayout bin_layout_;
  qorm::gpu::Buffer splat_records_;    // the renderer's
  qorm::gpu::Buffer indirect_args_;    // the viewer's: visible count
  qorm::gpu::Buffer gaussian_transform_, query_;  // the viewer's: display mode, pending query
  qorm::gpu::Buffer record_dispatch_;  // the viewer's: sort blocks of the visible list
  qorm::gpu::Buffer fallback_args_;              // the raster fallback's draw
  qorm::gpu::RenderPipeline fallback_pipeline_;  // the renderer's draw for rgba8unorm
  qorm::gpu::BindGroup render_group_;            // the renderer's
  TilePlacement placement_;                      // of the last record
  std::array<std::uint32_t, 4> clip_{};          // its scissor within the target and its band: x0, y0, x1, y1
  std::uint32_t first_row_ = 0, rows_ = 0;       // its tile rows
  qorm::gpu::TextureView composite_target_;
  qorm::gpu::BindGroup composite_group_;
  std::uint64_t capacity_ = 0;
  std::uint64_t most_pairs_ = 0;  // what one storage binding holds
  std::uint64_t pair_limit_ = 0;  // and what the chunk counts of this many tiles allow
  qorm::gpu::AsyncRead needed_read_;  // a frame's pair_count_, read back
  std::uint32_t tiles_x_ = 0, tiles_y_ = 0;  // of the last placement's target
};

}  // namespace brisa
