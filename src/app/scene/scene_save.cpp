// The saving thread of an edited scene, and its start and end on the UI
// thread.
#include "app/scene/scene_save.h"

#include <utility>
#include <vector>

#include "app/scene/scene_name.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_file_writer.h"
#include "gpu_renderer/splat_edits.h"
#include "platform/dialogs.h"

namespace qorm {
namespace {

// The save dialog's filters: every format first, then one each.
std::vector<platform::FileFilter> save_filters() {
  return {{"Splat scenes", {"ply", "spz", "sog", "splat"}},
          {"PLY", {"ply"}},
          {"Compressed PLY", {"compressed.ply"}},
          {"SPZ", {"spz"}},
          {"SOG", {"sog"}},
          {"SPLAT", {"splat"}}};
}

}  // namespace

std::filesystem::path proposed_save_name(const std::filesystem::path& scene) {
  const std::string name = scene_stem(scene) + "-edited.ply";
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

void save_scene_as(MainApp& app) {
  if (!scene_loaded(app) || app.save_job || !app.renderer || !app.gpu_context) return;
  const std::filesystem::path scene = *app.current_file;
  auto target = platform::save_file_dialog(save_filters(), scene.parent_path(), proposed_save_name(scene),
                                          "Save Scene As");
  if (!target) return;
  auto deleted = read_deleted_bits(*app.renderer, *app.gpu_context);
  if (!deleted) {
    app.status = Status::error("Error: " + deleted.error());
    return;
  }
  start_scene_save(app, *target, *deleted);
}

void start_scene_save(MainApp& app, const std::filesystem::path& target, std::span<const std::uint32_t> deleted) {
  if (!app.current_file || app.save_job) return;
  auto progress = std::make_shared<brisa::WriteProgress>();
  auto worker = Worker<Expected<std::uint64_t, std::string>>::spawn(
      [source = *app.current_file, target, dropped = std::vector<std::uint32_t>(deleted.begin(), deleted.end()),
       progress]() { return brisa::convert_scene_file(source, target, dropped, progress.get()); });
  if (!worker) {
    app.status = Status::error("Error: " + worker.error());
    return;
  }
  app.save_job = std::make_shared<SceneSaveJob>(target, std::move(progress), std::move(*worker));
}

void poll_scene_save(MainApp& app) {
  if (!app.save_job || !app.save_job->worker.is_finished()) return;
  const std::shared_ptr<SceneSaveJob> job = std::move(app.save_job);
  auto result = job->worker.join();
  if (job->progress->cancelled()) return;  // stopped by Cancel: nothing changes
  if (!result)
    app.status = Status::error("Error: the saving thread failed");
  else if (!*result)
    app.status = Status::error("Error: " + result->error());
  else
    app.status = Status::info("Saved " + scene_file_name(job->target) + " (" + std::to_string(**result) + " gaussians)");
}

void cancel_scene_save(MainApp& app) {
  if (app.save_job) app.save_job->progress->cancel();
}

}  // namespace qorm
