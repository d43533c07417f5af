// A scene drawn from one camera into an offscreen target and read back.
#include "gpu_renderer/offscreen_view.h"

#include <algorithm>
#include <cassert>
#include <mutex>

#include "platform/webgpu/diagnostics.h"

namespace qorm {

// Chooses drawing limits from the splat count and adapter type, and takes one picture of a scene
// under such limits. render_view stores the camera before anything else, because both the tile
// fitting and the frame draw from the slot's stored camera. Pixels are read only after the frame
// has finished without new device errors.
OffscreenDrawLimits offscreen_draw_limits(const gpu::GpuContext& ctx, std::uint64_t splats) {
  constexpr std::uint32_t kSoftwareSplatsPerSubmit = 65536;
  constexpr std::uint64_t kTilePairsPerSplat = 6;
  OffscreenDrawLimits limits;
  // One million splats give 120000 + 1000 * 120 = 240000 ms; the cap of an hour is reached at 29
  // million.
  limits.timeout_ms = static_cast<int>(std::min<std::uint64_t>(120000 + splats / 1000 * 120, 3600000));
  limits.splats_per_submit = ctx.adapter_info.adapter_type == WGPUAdapterType_CPU ? kSoftwareSplatsPerSubmit : 0;
  // The floor of 1048576 pairs applies up to 174762 splats.
  limits.most_tile_pairs = std::max<std::uint64_t>(splats * kTilePairsPerSplat, 1u << 20);
  return limits;
}

Expected<std::vector<std::uint8_t>, std::string> render_view(const gpu::GpuContext& ctx, OffscreenTarget& target,
                                                             RendererSlot& slot, SplatPaintCallback& callback,
                                                             const ViewCamera& camera,
                                                             const OffscreenDrawLimits& limits) {
  {
    // The lock covers just the camera store and is released before the callback is used.
    std::lock_guard lock(slot.mutex);
    assert(slot.renderer && "render_view needs a scene in the slot");
    if (!slot.renderer) return unexpected(std::string("no scene to draw"));
    slot.renderer->camera = camera;
  }
  // Errors counted before this point do not spoil the picture, as only the difference is tested.
  const auto errors_before = gpu::validation_error_count();
  if (auto fitted = target.fit_tile_lists(ctx, callback, limits.most_tile_pairs); !fitted)
    return unexpected(std::move(fitted).error());
  if (auto done = target.render_frame(ctx, callback, limits.timeout_ms, limits.splats_per_submit); !done)
    return unexpected(std::move(done).error());
  if (const auto errors = gpu::validation_error_count() - errors_before; errors != 0)
    return unexpected("WebGPU reported " + std::to_string(errors) + " error(s) while rendering (see the log)");
  return target.read_pixels(ctx);
}

}  // namespace qorm
