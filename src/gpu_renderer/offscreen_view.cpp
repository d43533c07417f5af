// A scene drawn from one camera into an offscreen target and read back.
#include "gpu_renderer/offscreen_view.h"

#include <cassert>
#include <mutex>

#include "platform/webgpu/diagnostics.h"

namespace qorm {

Expected<std::vector<std::uint8_t>, std::string> render_view(const gpu::GpuContext& ctx, OffscreenTarget& target,
                                                             RendererSlot& slot, SplatPaintCallback& callback,
                                                             const ViewCamera& camera,
                                                             const OffscreenDrawLimits& limits) {
  {
    std::lock_guard lock(slot.mutex);
    assert(slot.renderer && "render_view needs a scene in the slot");
    if (!slot.renderer) return unexpected(std::string("no scene to draw"));
    slot.renderer->camera = camera;
  }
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
