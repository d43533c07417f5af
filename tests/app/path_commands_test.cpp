// The Camera path section's commands without a window: keyframes from the
// view with the picked row following the edits, playback stopped by edits
// and started only for a path, and the path file's status texts.
#include <gtest/gtest.h>

#include <fstream>

#include "app/camera/camera_math.h"
#include "app/camera/camera_path_json.h"
#include "app/camera/path_commands.h"
#include "app/main_app.h"
#include "temp_folder.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;

void look_from(MainApp& app, float x) { ASSERT_TRUE(look_at({x, 0, -3}, {0, 0, 1}, {0, 1, 0}, app.camera.view)); }
float eye_x(const CameraKeyframe& k) { return camera_eye(CameraState{.view = k.view}).x; }

TEST(PathCommands, KeyframesFromTheViewAndThePickedRow) {
  MainApp app;
  for (float x : {1.0f, 2.0f, 3.0f}) {
    look_from(app, x);
    add_current_view(app);
    EXPECT_EQ(app.path_editor.selected, int(app.path_editor.path.keyframes.size()) - 1) << "the new row is picked";
  }
  app.camera.fov_y = 0.7f;
  add_current_view(app);
  EXPECT_EQ(app.path_editor.path.keyframes.back().fov_y, 0.7f);

  app.path_editor.selected = 1;
  move_picked_keyframe(app, true);
  EXPECT_EQ(app.path_editor.selected, 0);
  EXPECT_EQ(eye_x(app.path_editor.path.keyframes[0]), 2.0f);
  remove_picked_keyframe(app);  // the row after it is picked then
  EXPECT_EQ(app.path_editor.selected, 0);
  EXPECT_EQ(eye_x(app.path_editor.path.keyframes[0]), 1.0f);
  app.path_editor.selected = 2;
  remove_picked_keyframe(app);  // the last: the new last is picked
  EXPECT_EQ(app.path_editor.selected, 1);
  EXPECT_EQ(app.path_editor.path.keyframes.size(), 2u);

  // Play needs two keyframes; an edit stops it, and the typed video length
  // follows the path again.
  play_path(app, 10.0);
  ASSERT_TRUE(app.path_editor.playback.playing());
  ASSERT_TRUE(step_path_playback(app, 10.0));
  EXPECT_EQ(app.camera.view, app.path_editor.path.keyframes.front().view);
  app.path_editor.video.seconds = 9.0f;
  look_from(app, 5);
  add_current_view(app);
  EXPECT_FALSE(app.path_editor.playback.playing());
  EXPECT_FALSE(app.path_editor.video.seconds);
  EXPECT_FALSE(step_path_playback(app, 11.0));

  clear_keyframes(app);
  EXPECT_EQ(app.path_editor.selected, -1);
  add_current_view(app);
  play_path(app, 0.0);
  EXPECT_FALSE(app.path_editor.playback.playing()) << "one keyframe is no path to play";

  // The orbit preset replaces the keyframes with a loop about the pivot.
  app.path_editor.orbit_seconds = 6.0f;
  apply_orbit_preset(app);
  EXPECT_TRUE(app.path_editor.path.loop);
  EXPECT_NEAR(PathEvaluator(app.path_editor.path).duration(), 6.0, 1e-5);
  EXPECT_EQ(app.status, "");
}

TEST(PathCommands, PathFilesSayWhatHappened) {
  test::TempFolder dir;
  MainApp app;
  for (float x : {1.0f, 2.0f}) {
    look_from(app, x);
    add_current_view(app);
  }
  const CameraPath made = app.path_editor.path;
  save_path_to(app, dir.path() / "fly.path.json");
  EXPECT_EQ(app.status, "Saved fly.path.json");
  const fs::path nowhere = dir.path() / "none" / "x.path.json";
  save_path_to(app, nowhere);
  EXPECT_EQ(app.status.text.rfind("Error: could not save the camera path to " + nowhere.string() + ": ", 0), 0u)
      << app.status;

  clear_keyframes(app);
  load_path_from(app, dir.path() / "fly.path.json");
  EXPECT_EQ(app.status, "Loaded fly.path.json (2 keyframes)");
  EXPECT_EQ(app.path_editor.path, made);

  std::ofstream(dir.path() / "bad.path.json") << R"({"version": 1, "keyframes": []})";
  load_path_from(app, dir.path() / "bad.path.json");
  EXPECT_EQ(app.status, "Error: bad.path.json: keyframes must hold at least one keyframe");
  EXPECT_EQ(app.path_editor.path, made) << "a file that cannot be read changes nothing";

  // Names picked in the save dialog.
  for (const auto& [picked, file] : {std::pair{"/d/fly", "/d/fly.path.json"}, {"/d/fly.path.json", "/d/fly.path.json"},
                                      {"/d/Fly.JSON", "/d/Fly.JSON"}, {"/d/a.mp4", "/d/a.mp4.path.json"}})
    EXPECT_EQ(path_file_name(picked), fs::path(file)) << picked;

  // The dialog confirmed "fly", not the "fly.path.json" it stands for: an
  // existing file of that name is kept.
  const auto before = fs::last_write_time(dir.path() / "fly.path.json");
  clear_keyframes(app);
  add_current_view(app);
  save_path_to_picked(app, dir.path() / "fly");
  EXPECT_EQ(app.status, "Error: fly.path.json exists; pick it to replace it");
  EXPECT_EQ(app.status.kind, StatusKind::Error);
  load_path_from(app, dir.path() / "fly.path.json");
  EXPECT_EQ(app.path_editor.path, made) << "the file was not replaced";
  EXPECT_EQ(fs::last_write_time(dir.path() / "fly.path.json"), before);
  save_path_to_picked(app, dir.path() / "new");
  EXPECT_EQ(app.status, "Saved new.path.json");
}

}  // namespace
}  // namespace qorm
