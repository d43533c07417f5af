// Scene load: metadata, splats, framing and packing on a loading thread;
// GPU state, swap and status on the UI thread.
#include "app/scene/scene_load.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "app/scene/load_gaussians.h"
#include "app/camera/scene_framing.h"
#include "app/camera/view_camera.h"
#include "app/scene/scene_name.h"
#include "brisa/gpu/split_bindings.h"
#include "brisa/gpu/viewer.h"
#include "gpu_renderer/gpu_renderer.h"
#include "brisa/scene/ply_metadata.h"

namespace qorm {
namespace {

GpuRendererFactory real_factory() {
  return [](const MainApp& a, std::span<const brisa::PackedGaussian> packed, const CameraState& camera) {
    return GpuRenderer::create(*a.gpu_device, *a.gpu_queue, a.target_format, packed, view_camera(camera),
                               a.gpu_pipelines);
  };
}

// The status for missing GPU handles, or empty when both are there.
std::string gpu_handles_error(const MainApp& app) {
  if (!app.gpu_device || !*app.gpu_device) return "Error: No WebGPU device is available";
  if (!app.gpu_queue || !*app.gpu_queue) return "Error: The WebGPU queue is not available";
  return {};
}

// The most splats the device's buffers hold; kNoSplatLimit for a null device
// (fake devices in tests: the GPU factory refuses what does not fit).
std::uint64_t device_capacity(const MainApp& app) {
  if (!app.gpu_device || !*app.gpu_device) return brisa::kNoSplatLimit;
  return brisa::max_scene_splats(brisa::scene_limits(app.gpu_device->get()));
}

void start_pending_load(MainApp& app) {
  const std::filesystem::path path = std::move(*app.pending_load);
  app.pending_load.reset();
  if (std::string error = gpu_handles_error(app); !error.empty()) {
    app.status = Status::error(std::move(error));
    return;
  }
  auto progress = std::make_shared<brisa::ReadProgress>();
  progress->set_read_delay_ms(test_read_delay_ms());
  const std::uint64_t capacity = device_capacity(app);
  auto worker = Worker<Expected<PreparedScene, std::string>>::spawn(
      [path, progress, capacity]() { return prepare_scene(path, progress.get(), capacity); });
  if (!worker) {
    app.status = Status::error("Error: " + worker.error());
    return;
  }
  app.scene_job = std::make_shared<SceneLoadJob>(path, progress, std::move(*worker));
}

}  // namespace

Expected<PreparedScene, std::string> prepare_scene(const std::filesystem::path& path,
                                                   brisa::ReadProgress* progress, std::uint64_t max_splats) {
  try {
    const std::optional<FileStamp> stamp = file_stamp(path);  // before reading: a later change shows
    auto metadata = read_scene_metadata(path, progress);
    if (progress && progress->cancelled()) return unexpected(std::string(brisa::kCancelledText));
    const brisa::PlyMetadata meta = metadata ? *metadata : brisa::PlyMetadata{};
    auto packed = load_packed_gaussians(path, progress, max_splats);
    if (!packed) return unexpected(std::move(packed).error());
    SceneFraming framing{path, stamp.value_or(FileStamp{}), meta, scene_radius(packed->span())};
    const CameraState camera = fit_camera(meta, framing.radius);
    return PreparedScene{path, camera, std::move(*packed), std::move(framing)};
  } catch (const std::bad_alloc&) {
    return unexpected(std::string("out of memory"));
  }
}

void show_prepared_scene(MainApp& app, PreparedScene scene, const GpuRendererFactory& build) {
  if (scene.packed.size() == 0) {
    // Nothing to show: the scene on screen stays.
    app.status = Status::error("Error: " + scene_file_name(scene.path) + " holds no splats");
    return;
  }
  auto gpu = build(app, scene.packed.span(), scene.camera);
  if (!gpu) {
    app.status = Status::error("Error: " + gpu.error());
    return;
  }
  const std::size_t count = scene.packed.size();
  scene.packed = {};  // the records live on in the GPU buffer only
  {
    if (!app.renderer) app.renderer = std::make_shared<RendererSlot>();
    std::lock_guard lock(app.renderer->mutex);
    app.renderer->renderer.reset();  // the old scene's GPU objects go first
    app.renderer->renderer.emplace(std::move(*gpu));
  }
  app.camera = scene.camera;
  app.current_file = scene.path;
  app.edits.reset(static_cast<std::uint32_t>(count));  // the old scene's steps go with it
  app.gesture.cancel();
  app.gpu_selection_ahead = false;
  app.framing = std::move(scene.framing);
  app.status = Status::info("Loaded " + scene_file_name(scene.path) + " (" + std::to_string(count) + " gaussians)");
  app.scene_shown_from = scene.load_start;
}

void update_scene_load(MainApp& app) { update_scene_load(app, real_factory()); }

void update_scene_load(MainApp& app, const GpuRendererFactory& build) {
  if (app.scene_job && app.scene_job->worker.is_finished()) {
    const std::shared_ptr<SceneLoadJob> job = std::move(app.scene_job);
    auto result = job->worker.join();
    if (job->progress->cancelled()) {
      // Stopped by Cancel or by a newer open: nothing changes.
    } else if (!result) {
      app.status = Status::error("Error: the loading thread failed");
    } else if (!*result) {
      app.status = Status::error("Error: " + result->error());
    } else {
      (**result).load_start = job->started;
      show_prepared_scene(app, std::move(**result), build);
    }
  }
  if (!app.pending_load) return;
  if (app.scene_job) {
    app.scene_job->progress->cancel();  // the newer open wins; it starts once this thread ends
    return;
  }
  start_pending_load(app);
}

void cancel_scene_load(MainApp& app) {
  app.pending_load.reset();
  if (app.scene_job) app.scene_job->progress->cancel();
}

void wait_for_scene_load(const MainApp& app) {
  if (!app.scene_job) return;
  while (!app.scene_job->worker.is_finished()) std::this_thread::yield();
}

void load_pending_scene(MainApp& app) { load_pending_scene(app, real_factory()); }

void load_pending_scene(MainApp& app, const GpuRendererFactory& build) {
  if (!app.pending_load) return;
  const auto load_start = std::chrono::steady_clock::now();
  const std::filesystem::path path = std::move(*app.pending_load);
  app.pending_load.reset();
  if (std::string error = gpu_handles_error(app); !error.empty()) {
    app.status = Status::error(std::move(error));
    return;
  }
  auto scene = prepare_scene(path);
  if (scene) scene->load_start = load_start;
  if (!scene) {
    app.status = Status::error("Error: " + scene.error());
    return;
  }
  show_prepared_scene(app, std::move(*scene), build);
}

}  // namespace qorm
