// The window's path video export.
#include "app/export/path_export.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <utility>

#include "app/camera/keyframe_list.h"
#include "app/export/offscreen_scene.h"
#include "app/scene/scene_name.h"
#include "platform/dialogs.h"
#include "platform/path_text.h"
#include "platform/video_writer.h"

namespace qorm {

// Exports the camera path as a video without stopping the window. start_path_export checks the
// settings, opens the output and stores a PathExportJob in the app; step_path_export, called once
// per window frame, draws a few frames on the UI thread and queues them for the job's writer
// thread. The job owns everything the export holds, so resetting app.export_job is how success,
// failure and cancelling all end, and its destructor cleans up what was not finished.
bool draw_another_frame(const ExportFrameBudget& budget, int drawn, double elapsed_ms, bool writer_has_room,
                        bool frames_left) {
  if (!frames_left || !writer_has_room) return false;
  // The first frame ignores the time budget, so an export advances even when the window is slow.
  // With 12 ms per frame and room in the queue, the checks see 0, 12, 24 and 36 ms: three frames
  // are drawn and the fourth is put off.
  return drawn == 0 || (drawn < budget.most && elapsed_ms < budget.budget_ms);
}

PathExportJob::PathExportJob(PathVideoPlan p, OffscreenTarget t, std::filesystem::path out, std::filesystem::path s)
    : plan(std::move(p)), target(std::move(t)), output(std::move(out)), scene(std::move(s)) {}

PathExportJob::~PathExportJob() {
  // This joins the thread, so no frame can appear in the folder while it is being removed. The
  // removal fails on a folder that still holds files, and that error is ignored.
  writer.reset();  // a writer that did not finish removes its files first
  if (!succeeded && made_folder) {
    std::error_code ec;
    std::filesystem::remove(output, ec);  // only while empty
  }
}

float PathExportJob::fraction() const {
  // Counts frames written, not drawn, so the bar does not run ahead of the encoder: 30 written of
  // 120 gives 0.25.
  if (!writer || plan.frame_count() == 0) return 0.0f;
  return float(double(writer->written()) / double(plan.frame_count()));
}

namespace {

// Without a video encoder on the platform the export falls back to a PNG sequence, whatever the
// setting says.
bool mp4_chosen(const MainApp& app) { return app.path_editor.video.mp4 && platform::video_export_available(); }

bool ends_with_mp4(const std::filesystem::path& file) {
  std::string name = path_to_utf8(file.filename());
  // Lower case makes "clip.MP4" count as well. The unsigned char keeps UTF-8 bytes above 127 from
  // reaching tolower as negative values, which is undefined.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name.ends_with(".mp4");
}

// The output's name for the writer: the MP4 file, or the folder's frames
// numbered with five digits. Made directly (not parsed), so that any
// character of the chosen name is kept.
FrameOutputName output_name(const std::filesystem::path& output, bool mp4) {
  FrameOutputName name;
  if (mp4) {
    name.text = path_to_utf8(output);
    name.mp4 = true;
    return name;
  }
  // Joining with an empty name adds the trailing separator, so prefix, digits and suffix form a
  // path inside the folder.
  name.prefix = path_to_utf8(output / "");
  name.suffix = ".png";
  name.digits = 5;
  name.text = name.prefix + "%05d.png";
  return name;
}

}  // namespace

void export_path_video(MainApp& app) {
  if (app.export_job || !scene_loaded(app) || app.path_editor.path.keyframes.size() < 2) return;
  const bool mp4 = mp4_chosen(app);
  const std::string proposed = scene_stem(*app.current_file) + (mp4 ? "-path.mp4" : "-path");
  std::vector<platform::FileFilter> filters;
  if (mp4) filters.push_back({"MP4 video", {"mp4"}});
  // The name goes through u8string so that its bytes are read as UTF-8 on each platform. A dialog
  // closed without a choice starts nothing.
  auto picked = platform::save_file_dialog(filters, app.current_file->parent_path(),
                                           std::filesystem::path(std::u8string(proposed.begin(), proposed.end())),
                                           "Export Video");
  if (picked) start_path_export(app, *picked);
}

// Plan and target are made before the disk is touched, so bad settings leave no folder behind.
// app.export_job is assigned last: a return before that leaves no export running.
void start_path_export(MainApp& app, const std::filesystem::path& chosen) {
  if (app.export_job || !scene_loaded(app) || !app.gpu_context) return;
  app.path_editor.playback.stop();
  const VideoExportSettings& video = app.path_editor.video;
  const bool mp4 = mp4_chosen(app);
  auto fail = [&](const std::string& why) { app.status = Status::error("Error: " + why); };

  // A copy, so that retiming to the chosen length leaves the path in the editor alone.
  CameraPath path = app.path_editor.path;
  if (video.seconds) path = retimed_path(path, *video.seconds);
  // The clamp keeps a negative rate from wrapping to a huge unsigned one: -5 becomes 0, which
  // make() refuses with its own message.
  auto plan = PathVideoPlan::make(path, std::uint32_t(std::clamp(video.fps, 0, 1000)), app.camera.z_near,
                                  app.camera.z_far);
  if (!plan) return fail(plan.error());
  const auto width = std::uint32_t(std::clamp(video.width, 1, kMostVideoWidth));
  const auto height = std::uint32_t(std::clamp(video.height, 1, kMostVideoHeight));
  auto target = OffscreenTarget::create(*app.gpu_context, width, height);
  if (!target) return fail(target.error());

  std::filesystem::path output = chosen;
  if (mp4 && !ends_with_mp4(output)) output += ".mp4";
  // Built before the folder is made, so that if opening the output fails, the job's destructor
  // removes the new folder.
  auto job = std::make_shared<PathExportJob>(std::move(*plan), std::move(*target), output, *app.current_file);
  if (!mp4) {
    std::error_code ec;
    if (std::filesystem::is_directory(output, ec)) {
      // A folder that cannot be read counts as not empty.
      if (!std::filesystem::is_empty(output, ec) || ec)
        return fail("the folder " + path_to_utf8(output) + " is not empty");
    } else {
      job->made_folder = std::filesystem::create_directory(output, ec);
      if (ec) return fail("cannot make the folder " + path_to_utf8(output) + ": " + ec.message());
    }
  }
  auto opened = FrameOutput::open(output_name(output, mp4), width, height, job->plan.fps());
  if (!opened) return fail(opened.error());
  job->writer = std::make_unique<FrameWriterThread>(std::move(*opened));
  app.export_job = std::move(job);
}

bool step_path_export(MainApp& app) {
  if (!app.export_job) return false;
  PathExportJob& job = *app.export_job;
  if (app.current_file != job.scene || app.scene_job) {
    // `job` refers into the object released here and must not be used after any of these resets.
    app.export_job.reset();
    app.status = Status::error("Error: the export stopped: another scene was opened");
    return false;
  }
  if (job.writer->done()) {
    if (auto error = job.writer->error()) {
      app.status = Status::error("Error: " + *error);
    } else {
      // Set before the reset below, because the destructor reads it to decide whether to remove
      // the folder.
      job.succeeded = true;
      app.status = Status::info("Saved " + scene_file_name(job.output) + " (" + std::to_string(job.writer->written()) + " frames)");
    }
    app.export_job.reset();
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  const ExportFrameBudget budget;
  for (int drawn = 0;; ++drawn) {
    const double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!draw_another_frame(budget, drawn, elapsed_ms, job.writer->has_room(), job.next_frame < job.plan.frame_count()))
      break;
    auto pixels = draw_scene_offscreen(app, job.target, job.plan.camera(job.next_frame));
    if (!pixels) {
      app.status = Status::error("Error: " + pixels.error());
      app.export_job.reset();
      return false;
    }
    // Does not wait: has_room() was true just before, and this thread is the only one that pushes.
    // If the writer has failed, the frame is dropped and the next call reports the error.
    job.writer->push(std::move(*pixels));
    // After the last frame the loop ends by itself; the job stays until a later call finds the
    // writer done.
    if (++job.next_frame == job.plan.frame_count()) job.writer->finish();
  }
  return true;
}

// The writer's destructor joins its thread, so this may wait for the frame being encoded.
void cancel_path_export(MainApp& app) { app.export_job.reset(); }

}  // namespace qorm
