// The Camera path section's commands.
#include "app/camera/path_commands.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/camera/camera_path_json.h"
#include "app/camera/keyframe_list.h"
#include "app/main_app.h"
#include "app/scene/scene_name.h"
#include "platform/dialogs.h"
#include "platform/path_text.h"

namespace qorm {
namespace {

std::vector<platform::FileFilter> path_filters() { return {{"Camera paths", {"path.json"}}}; }

// Every edit of the keyframes: playback stops, and the video's own length
// follows the path again.
CameraPath& edited_path(MainApp& app) {
  app.path_editor.playback.stop();
  // An empty value means the path's duration, so a length chosen for the old keyframes does not
  // outlive them.
  app.path_editor.video.seconds.reset();
  return app.path_editor.path;
}

// The max keeps -1 from turning into a huge unsigned index. No pick also gives 0, so callers check
// has_pick first.
std::size_t picked(const MainApp& app) { return std::size_t(std::max(app.path_editor.selected, 0)); }
bool has_pick(const MainApp& app) {
  return app.path_editor.selected >= 0 && std::size_t(app.path_editor.selected) < app.path_editor.path.keyframes.size();
}

}  // namespace

void add_current_view(MainApp& app) {
  app.path_editor.selected = int(add_keyframe(edited_path(app), app.camera));
}

void remove_picked_keyframe(MainApp& app) {
  // Checked before edited_path is called, so that a press without a pick neither stops playback
  // nor resets the video's length.
  if (!has_pick(app)) return;
  CameraPath& path = edited_path(app);
  remove_keyframe(path, picked(app));
  // The same index now names the row that followed. Removing row 2 of 3 gives min(2, 1) = 1;
  // removing the only row gives -1, no pick. The size is cast to int before subtracting, so an
  // empty list yields -1.
  app.path_editor.selected = std::min(app.path_editor.selected, int(path.keyframes.size()) - 1);
}

void move_picked_keyframe(MainApp& app, bool up) {
  if (!has_pick(app)) return;
  CameraPath& path = edited_path(app);
  // At either end the index comes back unchanged, though playback has already been stopped by
  // then.
  app.path_editor.selected = int(up ? move_keyframe_up(path, picked(app)) : move_keyframe_down(path, picked(app)));
}

void clear_keyframes(MainApp& app) {
  edited_path(app).keyframes.clear();
  app.path_editor.selected = -1;
}

void apply_orbit_preset(MainApp& app) {
  // Computed before edited_path is called, so a failed orbit leaves the keyframes, the playback
  // and the video's length as they were.
  auto orbit = orbit_path_about(app.camera, app.path_editor.orbit_seconds);
  if (!orbit) {
    app.status = Status::error("Error: " + orbit.error());
    return;
  }
  edited_path(app) = std::move(*orbit);
  app.path_editor.selected = -1;
}

void play_path(MainApp& app, double now) {
  if (app.path_editor.path.keyframes.size() < 2) return;
  app.path_editor.playback.start(app.path_editor.path, now);
}

void stop_path(MainApp& app) { app.path_editor.playback.stop(); }

bool step_path_playback(MainApp& app, double now) {
  // A scene being opened takes the camera for its framing.
  if (app.scene_job || app.pending_load) app.path_editor.playback.stop();
  // After the stop above this yields nothing, so the camera is left to the scene being opened.
  const auto camera = app.path_editor.playback.step(now);
  if (!camera) return false;
  // Only the view and field of view come from the path; aspect and the clip planes keep their
  // current values.
  app.camera.view = camera->view;
  app.camera.fov_y = camera->fov_y;
  return true;
}

std::filesystem::path path_file_name(const std::filesystem::path& picked) {
  std::string name = path_to_utf8(picked.filename());
  // Lowercases a copy for the comparison only; the returned path keeps its case. Taking unsigned
  // char matters because std::tolower is undefined for negative values, which UTF-8 bytes may be
  // as plain char.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (name.ends_with(".json")) return picked;
  std::filesystem::path out = picked;
  // += appends text without a separator, where /= would add a path component: "orbit" becomes
  // "orbit.path.json".
  out += ".path.json";
  return out;
}

void save_path_to(MainApp& app, const std::filesystem::path& file) {
  auto written = write_camera_path(file, app.path_editor.path);
  app.status = written ? Status::info("Saved " + scene_file_name(file)) : Status::error("Error: " + written.error());
}

void load_path_from(MainApp& app, const std::filesystem::path& file) {
  auto read = read_camera_path(file);
  if (!read) {
    app.status = Status::error("Error: " + read.error());
    return;
  }
  // Counted before the move below, which gives the keyframes away.
  const std::size_t count = read->keyframes.size();
  edited_path(app) = std::move(*read);
  app.path_editor.selected = -1;
  app.status = Status::info("Loaded " + scene_file_name(file) + " (" + std::to_string(count) + (count == 1 ? " keyframe)" : " keyframes)"));
}

void save_path_as(MainApp& app) {
  if (app.path_editor.path.keyframes.empty()) return;
  const std::filesystem::path folder = app.current_file ? app.current_file->parent_path() : std::filesystem::path();
  const std::string stem = app.current_file ? scene_stem(*app.current_file) : std::string("camera");
  const std::string proposed = stem + ".path.json";
  // The proposed name goes through u8string so that its bytes are taken as UTF-8, not as the
  // platform's narrow encoding.
  auto picked = platform::save_file_dialog(path_filters(), folder,
                                           std::filesystem::path(std::u8string(proposed.begin(), proposed.end())),
                                           "Save Camera Path");
  if (picked) save_path_to_picked(app, *picked);
}

void save_path_to_picked(MainApp& app, const std::filesystem::path& picked) {
  const std::filesystem::path file = path_file_name(picked);
  std::error_code ec;
  // Picking "orbit" when "orbit.path.json" exists is refused, while picking "orbit.path.json"
  // itself goes through. With the error_code overload a failed lookup counts as not existing
  // instead of throwing.
  if (file != picked && std::filesystem::exists(file, ec)) {
    app.status = Status::error("Error: " + scene_file_name(file) + " exists; pick it to replace it");
    return;
  }
  save_path_to(app, file);
}

void load_path(MainApp& app) {
  // A cancelled dialog leaves both the path and the status untouched.
  if (auto picked = platform::open_file_dialog(path_filters(), "Load Camera Path")) load_path_from(app, *picked);
}

}  // namespace qorm
