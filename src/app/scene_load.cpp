// Scene load: metadata, splats, framing, GPU state, status.
#include "app/scene_load.h"

#include <mutex>

#include "app/load_gaussians.h"
#include "app/scene_framing.h"
#include "app/scene_name.h"
#include "gpu_renderer.h"
#include "ply_loader.h"

namespace qorm {

void load_pending_scene(MainApp& app) {
  load_pending_scene(app, [](const MainApp& a, const brisa::Gaussians& splats, const CameraState& camera) {
    return GpuRenderer::create(*a.gpu_device, *a.gpu_queue, a.target_format, splats, camera);
  });
}

void load_pending_scene(MainApp& app, const GpuRendererFactory& build) {
  if (!app.pending_load) return;
  const std::filesystem::path path = std::move(*app.pending_load);
  app.pending_load.reset();

  if (!app.gpu_device || !*app.gpu_device) {
    app.status = "Error: No WebGPU device is available";
    return;
  }
  if (!app.gpu_queue || !*app.gpu_queue) {
    app.status = "Error: The WebGPU queue is not available";
    return;
  }
  auto metadata = read_scene_metadata(path);
  const PlyMetadata meta = metadata ? *metadata : PlyMetadata{};
  auto splats = load_gaussians(path);
  if (!splats) {
    app.status = "Error: " + splats.error();
    return;
  }
  app.camera = fit_camera(meta, scene_radius(*splats));
  auto gpu = build(app, *splats, app.camera);
  if (!gpu) {
    app.status = "Error: " + gpu.error();
    return;
  }
  const std::size_t count = splats->size();
  {
    if (!app.renderer) app.renderer = std::make_shared<RendererSlot>();
    std::lock_guard lock(app.renderer->mutex);
    app.renderer->renderer.reset();  // the old scene's GPU objects go first
    app.renderer->renderer.emplace(std::move(*gpu));
  }
  splats->clear();
  splats->shrink_to_fit();
  app.scene_loaded = true;
  app.current_file = path;
  app.status = "Loaded " + scene_file_name(path) + " (" + std::to_string(count) + " gaussians)";
}

}  // namespace qorm
