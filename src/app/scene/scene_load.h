// Turning the waiting scene file into the scene shown (frame update step 4).
// The file is read, framed and packed on a loading thread while the window
// goes on drawing the previous scene; the GPU upload and the swap happen on
// the UI thread once the thread has finished.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/viewer_error.h"
#include "platform/worker.h"

namespace qorm {

class GpuRenderer;

// Builds the GPU state of a scene from its packed splats; the real one is
// GpuRenderer::create.
using GpuRendererFactory = std::function<Expected<GpuRenderer, std::string>(
    const MainApp& app, std::span<const brisa::PackedGaussian> packed, const CameraState& camera)>;

// What the loading thread hands to the UI thread.
struct PreparedScene {
  std::filesystem::path path;
  CameraState camera;         // fitted to the file's metadata and splats
  brisa::PackedArray packed;  // the splats in their GPU form
  SceneFraming framing;       // what the camera was fitted from, kept for Reset View
  std::chrono::steady_clock::time_point load_start = std::chrono::steady_clock::now();  // when its load began
};

// The loading thread's part: metadata (defaults on failure), the splats
// packed as they are read (load_packed_gaussians, counted into `progress`
// when given) and the framing. Error: the text of load_gaussians; a cancel
// of `progress` stops the metadata scan too. `max_splats`: the device's
// capacity (brisa::max_scene_splats), checked before the splats are
// allocated. A failed allocation gives "out of memory", never an exception.
Expected<PreparedScene, std::string> prepare_scene(const std::filesystem::path& path,
                                                   brisa::ReadProgress* progress = nullptr,
                                                   std::uint64_t max_splats = brisa::kNoSplatLimit);

// The UI thread's part: builds the GPU state and puts it in the renderer
// slot, sets the camera, the current file, the kept framing and "Loaded
// NAME (N gaussians)".
// On a GPU failure only the status changes ("Error: ..."); so it does for a
// file without splats ("Error: NAME holds no splats"). A shown scene's
// load_start goes to app.scene_shown_from for the frame to report.
void show_prepared_scene(MainApp& app, PreparedScene scene, const GpuRendererFactory& build);

// A scene file being read on the loading thread.
// Dropping a job stops its read; the thread then ends by itself.
struct SceneLoadJob {
  SceneLoadJob(std::filesystem::path p, std::shared_ptr<brisa::ReadProgress> pr,
               Worker<Expected<PreparedScene, std::string>> w)
      : path(std::move(p)), progress(std::move(pr)), worker(std::move(w)) {}
  SceneLoadJob(const SceneLoadJob&) = delete;
  SceneLoadJob& operator=(const SceneLoadJob&) = delete;
  std::filesystem::path path;
  std::shared_ptr<brisa::ReadProgress> progress;
  Worker<Expected<PreparedScene, std::string>> worker;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  ~SceneLoadJob() {
    if (progress) progress->cancel();
  }
};

// Frame update step 4, never waiting: shows a finished load (or its error;
// a cancelled load changes nothing), then starts pending_load on a loading
// thread once none runs. A path waiting while a load runs cancels that load
// and is started when its thread has ended, so a second open replaces the
// first. Missing GPU handles are reported at once, before any read. Reads
// get the test delay of QORM_TEST_READ_DELAY_MS (window tests of slow loads).
void update_scene_load(MainApp& app);
void update_scene_load(MainApp& app, const GpuRendererFactory& build);

// The Cancel button: stops the running load and drops a waiting path; the
// shown scene, its camera and the status stay.
void cancel_scene_load(MainApp& app);

// Blocks until the running load's thread has finished (tests and tools).
void wait_for_scene_load(const MainApp& app);

// The whole load at once on the calling thread: pending_load is taken and
// shown, or its error reported, before returning. Each failure leaves the
// status "Error: ..." and the shown scene and camera as they were.
void load_pending_scene(MainApp& app);
void load_pending_scene(MainApp& app, const GpuRendererFactory& build);

}  // namespace qorm
