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
