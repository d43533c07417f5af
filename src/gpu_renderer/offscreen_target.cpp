// Offscreen frames through the GPU bridge's prepare and paint steps.
#include "gpu_renderer/offscreen_target.h"

#include <algorithm>
#include <optional>
#include <span>

#include "brisa/gpu/tile_renderer.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/sync.h"

namespace qorm {

// Draws a scene into an RGBA8 texture and hands its pixels back, with the painting itself left to
// the SplatPaintCallback passed in. For a scene on the tile path, fit_tile_lists comes first: it
// sizes the callback's pair lists and leaves the bands in tile_bands_, which render_frame then
// works through with one submission per band. Other scenes go through a render pass, whole or in
// ranges of splats. The bands stay until the next fit_tile_lists call, so a new camera or scene
// needs that call again before render_frame.
Expected<OffscreenTarget, std::string> OffscreenTarget::create(const gpu::GpuContext& ctx,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  const std::uint32_t limit = ctx.device_limits.maxTextureDimension2D;
  // The limit itself is allowed: with a limit of 8192, a width of 8192 passes and 8193 comes back
  // as error text before a texture is requested.
  if (width == 0 || height == 0 || width > limit || height > limit)
    return unexpected("image size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is outside 1.." + std::to_string(limit));
  OffscreenTarget target;
  // The usages follow the ways the texture is used: render attachment for record_pass, copy source
  // for read_pixels, and storage binding for writes from a shader instead of a pass.
  target.texture_ = gpu::create_texture_2d(ctx.device.get(), "qorm-render target", width, height,
                                           WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                               WGPUTextureUsage_StorageBinding);
  if (!target.texture_) return unexpected(std::string("could not create the render target"));
  target.view_.reset(wgpuTextureCreateView(target.texture_.get(), nullptr));
  target.width_ = width;
  target.height_ = height;
  return target;
}

void OffscreenTarget::record_pass(WGPUCommandEncoder encoder,
                                  const std::function<void(WGPURenderPassEncoder)>& inside) const {
  // The same bytes feed placement(), so both draw paths start from one background: 13 / 255.0 is
  // about 0.051, which an RGBA8Unorm target stores as 13 again.
  const WGPUColor background = {kViewportBackground[0] / 255.0, kViewportBackground[1] / 255.0,
                                kViewportBackground[2] / 255.0, 1.0};
  record_into(gpu::begin_cleared_pass(encoder, "qorm-render pass", view_.get(), background), inside);
}

// Takes the pass by value and so owns it; the caller has already chosen whether it clears or loads
// the target. The pass has to be ended here, because an encoder with an open pass cannot be
// finished.
void OffscreenTarget::record_into(gpu::RenderPassEncoder pass,
                                  const std::function<void(WGPURenderPassEncoder)>& inside) const {
  wgpuRenderPassEncoderSetViewport(pass.get(), 0, 0, float(width_), float(height_), 0.0f, 1.0f);
  inside(pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
}

// Viewport and scissor both cover the target from (0, 0). The tile_rows field keeps its default
// here; band_placements and render_frame overwrite it when the frame is cut into bands.
brisa::TilePlacement OffscreenTarget::placement() const {
  return {width_, height_, {0.0f, 0.0f, float(width_), float(height_)}, {0, 0, width_, height_},
          {kViewportBackground[0] / 255.0f, kViewportBackground[1] / 255.0f, kViewportBackground[2] / 255.0f}};
}

std::uint32_t OffscreenTarget::tile_rows() const {
  // Rounds up so that a partly covered bottom row counts: with tiles of 16 pixels, a height of 100
  // would give (100 + 15) / 16 = 7 rows.
  return (height_ + brisa::TileRenderer::kTileSize - 1) / brisa::TileRenderer::kTileSize;
}

std::vector<brisa::TilePlacement> OffscreenTarget::band_placements(std::uint32_t bands) const {
  const std::uint32_t rows = tile_rows();
  std::vector<brisa::TilePlacement> parts(bands, placement());
  // The end of one band is computed like the start of the next, so the bands neither overlap nor
  // leave gaps: 10 rows in 3 bands give 0-3, 3-6 and 6-10. The product is taken in 64 bits so it
  // cannot wrap. With no more bands than rows, no band is empty.
  for (std::uint32_t k = 0; k < bands; ++k)
    parts[k].tile_rows = {std::uint32_t(std::uint64_t(k) * rows / bands),
                          std::uint32_t(std::uint64_t(k + 1) * rows / bands)};
  return parts;
}

Expected<std::monostate, std::string> OffscreenTarget::fit_tile_lists(const gpu::GpuContext& ctx,
                                                                      SplatPaintCallback& callback,
                                                                      std::uint64_t most_pairs) {
  // Cleared first, so that every early return below leaves the frame in one piece and not in bands
  // fitted to an earlier view.
  tile_bands_.clear();
  if (callback.draw_path() != DrawPath::Tiles) return std::monostate{};
  const brisa::TilePlacement whole = placement();
  auto counts = callback.count_tile_pairs(ctx, std::span(&whole, 1));
  if (!counts) return unexpected(std::move(counts).error());
  if (counts->empty()) return std::monostate{};  // no tile stage
  std::uint64_t needed = counts->front();
  const std::uint32_t rows = tile_rows();
  if (most_pairs != 0 && needed > most_pairs) {
    // Splats are not spread evenly over the rows: a band over the limit
    // doubles the number of bands.
    auto bands = std::uint32_t(std::min<std::uint64_t>(rows, (needed + most_pairs - 1) / most_pairs));
    // Ends because the band count at least doubles until it reaches the row count. With 10 million
    // pairs needed, a limit of 4 million and 40 rows, it tries 3 bands, then 6, 12, 24 and 40
    // until one fits.
    for (;;) {
      const std::vector<brisa::TilePlacement> parts = band_placements(bands);
      counts = callback.count_tile_pairs(ctx, parts);
      if (!counts) return unexpected(std::move(counts).error());
      // Without one count per band there is nothing to fit to: the call succeeds with no bands and
      // leaves the capacity as it was.
      if (counts->size() != parts.size()) return std::monostate{};
      // The bands use the same lists in turn, so the fullest band decides the size, not the sum.
      needed = *std::max_element(counts->begin(), counts->end());
      // At one row per band the result is taken even when it is still over most_pairs, since a row
      // is not cut further.
      if (needed <= most_pairs || bands == rows) {
        for (const brisa::TilePlacement& part : parts) tile_bands_.push_back(part.tile_rows);
        break;
      }
      bands = std::min(rows, 2 * bands);
    }
  }
  // Here needed is the count for the whole target, or for the fullest band if the frame was cut.
  callback.set_tile_pair_capacity(needed);
  return std::monostate{};
}

namespace {

// Finishing the encoder ends its use, so further work needs a new one. The queue keeps what it
// needs of the submitted commands, so the handle may be released on return.
void submit(const gpu::GpuContext& ctx, const gpu::CommandEncoder& encoder) {
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx.queue.get(), 1, &raw);
}

}  // namespace

Expected<std::monostate, std::string> OffscreenTarget::render_frame(const gpu::GpuContext& ctx,
                                                                    SplatPaintCallback& callback, int timeout_ms,
                                                                    std::uint32_t splats_per_submit) const {
  const std::string unfinished = "the GPU did not finish the frame";
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
  // Runs once per frame; all bands and ranges below draw from what it records.
  callback.prepare(encoder.get());
  brisa::TilePlacement place = placement();
  if (!tile_bands_.empty()) place.tile_rows = tile_bands_.front();
  const bool tiles = callback.draw_path() == DrawPath::Tiles;
  // The tile path takes this branch whatever splats_per_submit says; its work is divided by bands
  // instead.
  if (tiles || splats_per_submit == 0) {
    if (tiles) {
      callback.paint_tiles(ctx.device.get(), encoder.get(), view_.get(), place);
    } else {
      record_pass(encoder.get(), [&](WGPURenderPassEncoder pass) { callback.paint(pass); });
    }
    submit(ctx, encoder);
    // The other bands bin and composite the same records, one after the
    // other in the lists sized for the largest.
    for (std::size_t band = 1; tiles && band < tile_bands_.size(); ++band) {
      gpu::CommandEncoder next(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
      place.tile_rows = tile_bands_[band];
      callback.paint_tiles(ctx.device.get(), next.get(), view_.get(), place);
      submit(ctx, next);
    }
    // One wait covers the submissions of all bands.
    if (!gpu::wait_idle(ctx, timeout_ms)) return unexpected(unfinished);
    return std::monostate{};
  }
  // The preparation is submitted alone, because the visible count can be read back only after the
  // GPU has been given the work that produces it.
  submit(ctx, encoder);
  const auto visible = callback.read_visible_count(ctx);
  if (!visible) return unexpected(visible.error());
  // The first range clears the target; the others draw over it, in order.
  // Each range is queued while the one before it is still drawn, so the
  // rasteriser always has work, and waited for before the next is queued.
  std::optional<WGPUFuture> previous;
  std::uint32_t first = 0;
  // Runs at least once, so a view with no visible splats still gets its target cleared. With
  // 150000 visible and 65536 per submission, the counts are 65536, 65536 and 18928.
  do {
    const std::uint32_t count = std::min(splats_per_submit, *visible - first);
    gpu::CommandEncoder range(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
    const auto paint = [&](WGPURenderPassEncoder pass) { callback.paint_range(pass, first, count); };
    if (first == 0)
      record_pass(range.get(), paint);
    else
      record_into(gpu::begin_loaded_pass(range.get(), "qorm-render pass", view_.get()), paint);
    submit(ctx, range);
    const WGPUFuture queued = gpu::submitted_work_future(ctx);
    // After the second range is queued this waits for the first, after the third for the second,
    // which keeps at most two in flight.
    if (previous && !gpu::wait_future(ctx.instance.get(), *previous, timeout_ms)) return unexpected(unfinished);
    previous = queued;
    first += count;
  } while (first < *visible);
  // The loop has run at least once, so previous holds the future of the last range.
  if (!gpu::wait_future(ctx.instance.get(), *previous, timeout_ms) || !gpu::wait_idle(ctx, timeout_ms))
    return unexpected(unfinished);
  return std::monostate{};
}

Expected<std::vector<std::uint8_t>, std::string> OffscreenTarget::read_pixels(
    const gpu::GpuContext& ctx) const {
  return gpu::read_texture_rgba8(ctx, texture_.get(), width_, height_);
}

}  // namespace qorm
