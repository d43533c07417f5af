// One picture of a loaded scene from a given camera on an OffscreenTarget:
// the steps qorm-render takes for a still, once per frame of a video.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "platform/expected.h"
#include "platform/webgpu/context.h"

namespace qorm {

struct OffscreenDrawLimits {
  int timeout_ms = 120000;              // per submission (OffscreenTarget::render_frame)
  std::uint32_t splats_per_submit = 0;  // 0: one submission (OffscreenTarget::render_frame)
  std::uint64_t most_tile_pairs = 0;    // 0: no limit (OffscreenTarget::fit_tile_lists)
};

// The limits qorm-render, the window's screenshots and its video export
// draw a scene of `splats` splats with, so that large pictures stay in
// memory and slow devices get the time they need:
//   - timeout: 120 s plus 120 ms per thousand splats, at most an hour (the
//     software GPU takes minutes per frame for millions of splats);
//   - on a CPU adapter (llvmpipe), submissions of at most 65536 splats: it
//     bins a whole submission before its rasteriser threads work it off,
//     and for 1M splats at 640x360 that queue took 2.2x the file's size on
//     top of the scene; in ranges it peaks at 1.7x, no slower;
//   - tile lists of at most 6 pairs per splat (at least 2^20 pairs): larger
//     views are drawn in bands of tile rows instead of lists of the default
//     20 pairs per splat (about 240 MB at 1M splats).
OffscreenDrawLimits offscreen_draw_limits(const gpu::GpuContext& ctx, std::uint64_t splats);

// Stores `camera` in the slot's renderer (which must hold a scene), fits
// the tile lists to that view, draws one frame and reads the target back:
// RGBA, 4 * width bytes per row, top row first. Errors: the failing step's,
// or "WebGPU reported N error(s) while rendering (see the log)" when the
// device reported errors meanwhile (such a picture is not handed out).
Expected<std::vector<std::uint8_t>, std::string> render_view(const gpu::GpuContext& ctx, OffscreenTarget& target,
                                                             RendererSlot& slot, SplatPaintCallback& callback,
                                                             const ViewCamera& camera,
                                                             const OffscreenDrawLimits& limits);

}  // namespace qorm
