// Drawing the scene of a RendererSlot into an offscreen RGBA8 texture with
// the same prepare/paint steps the window uses: for qorm-render, the tests
// and the benchmarks.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "gpu_renderer/gpu_renderer.h"
#include "platform/expected.h"
#include "platform/webgpu/context.h"

namespace qorm {

// The viewport background, opaque: RGB (13, 13, 20).
inline constexpr std::array<std::uint8_t, 3> kViewportBackground{13, 13, 20};

class OffscreenTarget {
 public:
  // A width x height RGBA8Unorm render target ("qorm-render target").
  // Error text when the size is zero or beyond the device's 2D texture limit.
  static Expected<OffscreenTarget, std::string> create(const gpu::GpuContext& ctx,
                                                       std::uint32_t width, std::uint32_t height);

  // One frame: callback.prepare into a new encoder, a render pass on the
  // target cleared to kViewportBackground with the viewport covering the
  // whole target, callback.paint, submit; then waits until the GPU is done
  // (at most `timeout_ms`, per submission). A scene on the tile path is
  // drawn by callback.paint_tiles over the whole target instead of that
  // pass, in one submission per band of tile rows (see fit_tile_lists).
  //
  // Otherwise, with `splats_per_submit` non-zero the same picture is drawn
  // in several submissions of at most that many splats each, after reading
  // back the visible count, with at most two of them queued at a time. A
  // software rasteriser bins a whole submission's triangles before its
  // threads work them off; with millions of splats in one submission, that
  // binned data takes several times the scene's own memory.
  Expected<std::monostate, std::string> render_frame(const gpu::GpuContext& ctx, SplatPaintCallback& callback,
                                                     int timeout_ms = 120000,
                                                     std::uint32_t splats_per_submit = 0) const;

  // For a scene on the tile path: sizes its tile lists to what a frame of
  // the stored camera on this target needs (SplatPaintCallback::
  // count_tile_pairs), so that render_frame with that view takes no more
  // memory for them. When that is more than `most_pairs` (0: no limit), the
  // frame is cut into bands of tile rows, each binned and composited in
  // turn, and the lists are sized to the largest band (bands of one row
  // are as far as it goes). Nothing for other scenes.
  Expected<std::monostate, std::string> fit_tile_lists(const gpu::GpuContext& ctx, SplatPaintCallback& callback,
                                                       std::uint64_t most_pairs = 0);
  // The bands of tile rows (first, past the last) render_frame draws a
  // tile frame in; empty for one band (the whole target).
  const std::vector<std::array<std::uint32_t, 2>>& tile_bands() const { return tile_bands_; }

  // Records into `encoder` a render pass on the target, cleared to
  // kViewportBackground, viewport over the whole target, with `inside`
  // recorded in it.
  void record_pass(WGPUCommandEncoder encoder,
                   const std::function<void(WGPURenderPassEncoder)>& inside) const;

  // The target's pixels, RGBA, 4 * width bytes per row, top row first.
  Expected<std::vector<std::uint8_t>, std::string> read_pixels(const gpu::GpuContext& ctx) const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  WGPUTextureFormat format() const { return WGPUTextureFormat_RGBA8Unorm; }

 private:
  gpu::Texture texture_;
  gpu::TextureView view_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::array<std::uint32_t, 2>> tile_bands_;

  brisa::TilePlacement placement() const;  // the whole target, kViewportBackground
  std::uint32_t tile_rows() const;  // rows of tiles down the target
  // The whole target cut into `bands` bands of tile rows, as equal as they go.
  std::vector<brisa::TilePlacement> band_placements(std::uint32_t bands) const;
  // Sets the viewport over the whole target, records `inside`, ends `pass`.
  void record_into(gpu::RenderPassEncoder pass, const std::function<void(WGPURenderPassEncoder)>& inside) const;
};

}  // namespace qorm
