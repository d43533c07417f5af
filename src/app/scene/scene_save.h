// Saving the shown scene with its edits (the window's "Save as..."): the
// kept splats are read again from the scene's file and written in the
// format of the chosen name on a saving thread, beside the chosen name and
// renamed over it at the end, while the window goes on drawing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "app/main_app.h"
#include "brisa/scene/write_progress.h"
#include "platform/expected.h"
#include "platform/worker.h"

namespace qorm {

// The name the save dialog proposes for `scene`: its name without the
// format's ending, then "-edited.ply" ("room.compressed.ply" gives
// "room-edited.ply").
std::filesystem::path proposed_save_name(const std::filesystem::path& scene);

// A save running on the saving thread; dropping the job cancels it (the
// thread then removes what it wrote and ends by itself).
struct SceneSaveJob {
  SceneSaveJob(std::filesystem::path t, std::shared_ptr<brisa::WriteProgress> p,
               Worker<Expected<std::uint64_t, std::string>> w)
      : target(std::move(t)), progress(std::move(p)), worker(std::move(w)) {}
  SceneSaveJob(const SceneSaveJob&) = delete;
  SceneSaveJob& operator=(const SceneSaveJob&) = delete;
  ~SceneSaveJob() {
    if (progress) progress->cancel();
  }
  std::filesystem::path target;
  std::shared_ptr<brisa::WriteProgress> progress;
  Worker<Expected<std::uint64_t, std::string>> worker;
};

// "Save as...": the native save dialog in the scene's folder with
// proposed_save_name filled in, the deleted splats read back from the GPU
// once, then start_scene_save. Nothing while no scene is shown or a save
// runs; a cancelled dialog changes nothing.
void save_scene_as(MainApp& app);

// Starts writing the shown scene's file without the splats whose bit is set
// in `deleted` to `target`. A thread that cannot start sets the status.
void start_scene_save(MainApp& app, const std::filesystem::path& target, std::span<const std::uint32_t> deleted);

// Frame update step: a finished save sets the status, "Saved NAME (M
// gaussians)" or "Error: ..."; a cancelled one changes nothing.
void poll_scene_save(MainApp& app);

// The Cancel button of a save: stops it; nothing is left under the chosen
// name and a file that was there stays as it was.
void cancel_scene_save(MainApp& app);

}  // namespace qorm
