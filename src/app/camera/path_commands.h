// What the Camera path section's buttons do, apart from drawing: keyframe
// edits on the current view, the orbit preset, Play and Stop, and the
// path's file through the native dialogs, with the status line's texts.
#pragma once
#include <filesystem>

namespace qorm {

struct MainApp;

// The current view (camera.view and fov_y) as the last keyframe
// (add_keyframe), picked. Every edit here stops a playback.
void add_current_view(MainApp& app);
// Removes the picked keyframe; the row after it (or the new last) is
// picked then.
void remove_picked_keyframe(MainApp& app);
// Moves the picked keyframe one place earlier or later; it stays picked.
void move_picked_keyframe(MainApp& app, bool up);
// Removes every keyframe (the loop flag stays).
void clear_keyframes(MainApp& app);
// Replaces the keyframes with one full turn about the current pivot at the
// current distance and height (orbit_path_about) lasting
// path_editor.orbit_seconds, looping. Error status: "Error: " and
// orbit_path's text.
void apply_orbit_preset(MainApp& app);

// Play: the path from its start at wall-clock `now` (seconds); needs two
// keyframes or more. Stop: the camera stays where the path had it.
void play_path(MainApp& app, double now);
void stop_path(MainApp& app);

// Frame update step before the viewport: while playing, the camera of the
// path at `now`. True when it set the camera.
bool step_path_playback(MainApp& app, double now);

// "Save path...": the save dialog ("Save Camera Path") in the scene's
// folder proposing STEM.path.json; then "Saved NAME.path.json" or "Error:
// could not save the camera path to PATH: ...". Needs a keyframe.
void save_path_as(MainApp& app);
// "Load path...": the open dialog ("Load Camera Path", *.path.json); the
// file's keyframes and loop replace the path: "Loaded NAME.path.json (N
// keyframes)", or "Error: NAME: keyframe 3: ..." with the path as it was.
void load_path(MainApp& app);

// Saves or loads without a dialog, with the same texts.
void save_path_to(MainApp& app, const std::filesystem::path& file);
void load_path_from(MainApp& app, const std::filesystem::path& file);

// The file a name picked in the save dialog stands for: the name itself
// when it ends in ".json" (any case), otherwise with ".path.json" added.
std::filesystem::path path_file_name(const std::filesystem::path& picked);

// Saves to the file `picked` (a name the save dialog confirmed) stands for.
// The dialog asked before replacing `picked` only: when the name had to be
// completed and the completed file exists, nothing is written and the
// status says "Error: NAME.path.json exists; pick it to replace it".
void save_path_to_picked(MainApp& app, const std::filesystem::path& picked);

}  // namespace qorm
