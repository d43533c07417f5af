// The window's video export of the camera path: frames drawn offscreen on
// the UI thread (which owns the GPU device), a few per window frame, and
// written by a FrameWriterThread as they come, while the window stays
// usable; a progress bar and Cancel in the panel's loading box.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/export/frame_writer_thread.h"
#include "app/export/path_video.h"
#include "app/main_app.h"
#include "gpu_renderer/offscreen_target.h"

namespace qorm {

// How many export frames one window frame draws: while frames are left and
// the writer has room, the first always, further ones while fewer than
// `most` were drawn and under `budget_ms` have passed since the first began.
struct ExportFrameBudget {
  int most = 4;
  double budget_ms = 30.0;
};
bool draw_another_frame(const ExportFrameBudget& budget, int drawn, double elapsed_ms, bool writer_has_room,
                        bool frames_left);

// An export under way. Dropping it stops it: the writer removes what it
// wrote, and a folder the export made for PNG files goes too (when empty).
struct PathExportJob {
  PathExportJob(PathVideoPlan p, OffscreenTarget t, std::filesystem::path out, std::filesystem::path scene);
  PathExportJob(const PathExportJob&) = delete;
  PathExportJob& operator=(const PathExportJob&) = delete;
  ~PathExportJob();

  PathVideoPlan plan;
  OffscreenTarget target;
  std::filesystem::path output;  // the MP4 file, or the PNG sequence's folder
  std::filesystem::path scene;   // the scene drawn (current_file at the start)
  bool made_folder = false;      // the PNG folder did not exist before
  bool succeeded = false;        // the output was finished
  std::uint64_t next_frame = 0;  // the next frame to draw
  std::unique_ptr<FrameWriterThread> writer;

  float fraction() const;  // frames written of the plan's, 0 to 1
};

// Export video...: the save dialog ("Export Video") in the scene's folder
// proposing STEM-path.mp4, or for a PNG sequence the name of a folder to
// make, STEM-path; then start_path_export. Nothing without two keyframes,
// a shown scene, or while an export runs.
void export_path_video(MainApp& app);

// Starts the export of path_editor's path with its video settings into
// `output` (an .mp4 added to a name without it; for a PNG sequence a new
// or empty folder, made when missing, holding 00000.png, 00001.png, ...).
// Failures set the status: "Error: " and the failing step's text ("the
// folder NAME is not empty", the video writer's ...).
void start_path_export(MainApp& app, const std::filesystem::path& output);

// Frame update step: draws this window frame's export frames
// (draw_another_frame) and hands them to the writer; a finished export
// sets the status "Saved NAME.mp4 (N frames)" or "Saved FOLDER (N frames)",
// a failed one "Error: ..." and removes what it wrote. An export whose
// scene is no longer shown stops with "Error: the export stopped: another
// scene was opened". Returns true while an export runs.
bool step_path_export(MainApp& app);

// Cancel: stops the export and removes what it wrote; the status stays.
void cancel_path_export(MainApp& app);

}  // namespace qorm
