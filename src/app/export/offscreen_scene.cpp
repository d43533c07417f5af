// Offscreen pictures of the window's scene.
#include "app/export/offscreen_scene.h"

#include <mutex>

#include "brisa/gpu/tile_renderer.h"
#include "gpu_renderer/offscreen_view.h"

namespace qorm {

// Borrows the window's renderer for one offscreen picture. The target's size replaces the viewport
// size under the slot's lock, render_view draws with the lock released, and the window's size and
// tile capacity are put back before the result is returned, whether or not the draw succeeded. It
// belongs between window frames, as the renderer holds the target's size meanwhile.
Expected<std::vector<std::uint8_t>, std::string> draw_scene_offscreen(MainApp& app, OffscreenTarget& target,
                                                                      const ViewCamera& camera) {
  if (!scene_loaded(app) || !app.renderer || !app.gpu_context || !app.gpu_queue)
    return unexpected(std::string("no scene to draw"));
  std::uint32_t splats = 0;
  std::array<float, 2> window_viewport{};
  {
    std::lock_guard lock(app.renderer->mutex);
    if (!app.renderer->renderer) return unexpected(std::string("no scene to draw"));
    splats = app.renderer->renderer->gaussian_count;
    window_viewport = app.renderer->renderer->viewport_size;
    app.renderer->renderer->viewport_size = {float(target.width()), float(target.height())};
  }
  SplatPaintCallback callback(app.renderer, app.gpu_queue);
  auto pixels = render_view(*app.gpu_context, target, *app.renderer, callback, camera,
                            offscreen_draw_limits(*app.gpu_context, splats));
  // The window's next frame draws its own view again, with lists of the
  // usual size.
  callback.set_tile_pair_capacity(brisa::TileRenderer::default_pair_capacity(splats));
  {
    std::lock_guard lock(app.renderer->mutex);
    // The lock was free during the draw, so the renderer is checked again before its state is
    // restored.
    if (app.renderer->renderer) {
      app.renderer->renderer->viewport_size = window_viewport;
      app.renderer->renderer->viewer.invalidate();
    }
  }
  return pixels;
}

}  // namespace qorm
