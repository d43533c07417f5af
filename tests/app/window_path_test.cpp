// The Camera path section in the real window under X: two keyframes added
// from the view, played in the viewport until the wheel takes the camera
// back, the path saved through the native dialog, and a PNG sequence
// exported through it whose frames are byte for byte qorm-render's frames
// of the saved path (so frame 0 is the still from the first keyframe's
// camera, as qorm-render's tests show); a cancelled export leaves nothing;
// the section's buttons in both languages.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <thread>

#include "temp_folder.h"
#include "window_harness.h"

namespace qorm::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window at 1600 x 1000 puts the viewport here.
constexpr int kViewX0 = 320, kViewY0 = 50, kViewX1 = 1590, kViewY1 = 990;
constexpr Rgb8 kViewport{13, 13, 20};

// A binary PLY of a 4 x 3 grid of round, opaque splats in four colours in
// front of the default camera.
void write_colour_grid(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex 12\n";
  for (const char* p : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2",
                        "rot_0", "rot_1", "rot_2", "rot_3"})
    out << "property float " << p << "\n";
  out << "end_header\n";
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const float v[14] = {(c - 1.5f) * 0.6f, (r - 1.0f) * 0.6f, 4.0f + 0.3f * float(c), c % 2 ? 1.5f : -1.5f,
                           r == 1 ? 1.5f : -1.5f, c < 2 ? 1.5f : -1.5f, 6.0f, std::log(0.08f), std::log(0.08f),
                           std::log(0.08f), 1, 0, 0, 0};
      out.write(reinterpret_cast<const char*>(v), sizeof v);
    }
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WindowPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command provides Xvfb)";
    dump_ = dir_ / "layout.txt";
  }
  std::map<std::string, Rect> layout() const { return read_layout(dump_); }
  // Scrolls the side panel's sections (either way) until `name` is in view.
  void scroll_to(const std::string& name) {
    for (int i = 0; i < 40; ++i) {
      const auto l = layout();
      if (!l.count("sections")) {
        std::this_thread::sleep_for(250ms);
        continue;
      }
      const Rect& s = l.at("sections");
      if (l.count(name) && s.contains(l.at(name))) return;
      const bool up = l.count(name) && l.at(name).y0 < s.y0;
      move_pointer(int(s.x0) + 3, int((s.y0 + s.y1) / 2));
      run_program({"xdotool", "click", up ? "4" : "5"});
      std::this_thread::sleep_for(250ms);
    }
  }
  void click_item(const std::string& name) {
    scroll_to(name);
    const auto l = layout();
    ASSERT_TRUE(l.count(name)) << name;
    const Rect& r = l.at(name);
    click(int((r.x0 + r.x1) / 2), int((r.y0 + r.y1) / 2));
    std::this_thread::sleep_for(300ms);
  }
  // Types `text` over a number field's value.
  void type_into(const std::string& name, const std::string& text) {
    click_item(name);
    ASSERT_TRUE(focus_window("^QORM"));
    key("ctrl+a");
    type_text(text);
    key("Tab");
    std::this_thread::sleep_for(300ms);
  }
  bool wait_for_item(const std::string& name, bool present, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (layout().count(name) == (present ? 1u : 0u)) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  static bool wait_for_log(const AppProcess& app, const std::string& text, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (app.stderr_text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  // Accepts the native dialog called `title` as it is filled in.
  static bool accept_dialog(const std::string& title) {
    bool found = false;
    for (int i = 0; i < 120 && !found; ++i) {
      found = focus_window("^" + title + "$");
      if (!found) std::this_thread::sleep_for(500ms);
    }
    if (!found) return false;
    std::this_thread::sleep_for(1s);
    if (!focus_window("^" + title + "$")) return false;
    key("Return");
    return true;
  }
  static std::vector<std::uint8_t> viewport_pixels() {
    auto s = screenshot();
    return s ? s->crop(kViewX0, kViewY0, kViewX1, kViewY1) : std::vector<std::uint8_t>{};
  }
  // The viewport once two pictures half a second apart are the same.
  static std::optional<std::vector<std::uint8_t>> still_viewport(std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto last = viewport_pixels();
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(500ms);
      auto now = viewport_pixels();
      if (now == last && !now.empty()) return now;
      last = std::move(now);
    }
    return std::nullopt;
  }

  test::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  fs::path dump_;
};

TEST_F(WindowPathTest, KeyframesPlayUntilNavigationAndExportAsQormRenderDrawsThem) {
  const fs::path scene = dir_ / "grid.ply";
  write_colour_grid(scene);
  // One lavapipe thread: splats at one depth blend in the threads' order,
  // and the frames are compared byte for byte with qorm-render's.
  AppProcess app({QORM_EXE, scene.string()}, {"QORM_LAYOUT_DUMP=" + dump_.string(), "LP_NUM_THREADS=1"});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  resize_main_window(1600, 1000);
  move_pointer(5, 990);
  ASSERT_TRUE(wait_for_screen(
      [](const Screen& s) { return s.count_not(kViewport, kViewX0, kViewY0, kViewX1, kViewY1) > 2000; }, 240s))
      << "no scene drawn\n" << app.stderr_text();
  fs::create_directories(QORM_SHOT_DIR);
  screenshot(fs::path(QORM_SHOT_DIR) / "path_start.png");

  // 1. Two keyframes: the framing's view, then the view after a drag.
  click_item("path.add");
  ASSERT_TRUE(wait_for_item("path.row.0", true, 10s)) << "no keyframe row";
  move_pointer(900, 500);
  std::this_thread::sleep_for(200ms);
  run_program({"xdotool", "mousedown", "1"});
  for (int i = 1; i <= 8; ++i) {
    move_pointer(900 + 10 * i, 500 + 2 * i);
    std::this_thread::sleep_for(80ms);
  }
  run_program({"xdotool", "mouseup", "1"});
  std::this_thread::sleep_for(300ms);
  click_item("path.add");
  ASSERT_TRUE(wait_for_item("path.row.1", true, 10s)) << "no second keyframe row";
  click_item("path.loop");

  // 2. Play: the view keeps changing ...
  click_item("path.play");
  move_pointer(kViewX1 - 10, kViewY1 - 10);  // a pointer move is no navigation
  std::this_thread::sleep_for(500ms);
  const auto first = viewport_pixels();
  std::this_thread::sleep_for(700ms);
  const auto playing = screenshot(fs::path(QORM_SHOT_DIR) / "path_playing.png");
  ASSERT_TRUE(playing);
  EXPECT_NE(first, playing->crop(kViewX0, kViewY0, kViewX1, kViewY1)) << "the view does not move while the path plays";
  EXPECT_GT(playing->count_not(kViewport, kViewX0, kViewY0, kViewX1, kViewY1), 2000) << "the splats left the view";
  // ... until the wheel over the viewport takes the camera back.
  move_pointer((kViewX0 + kViewX1) / 2, (kViewY0 + kViewY1) / 2);
  run_program({"xdotool", "click", "4"});
  ASSERT_TRUE(still_viewport(30s)) << "the path plays on after the wheel";
  const auto stopped = viewport_pixels();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(viewport_pixels(), stopped);

  // 3. Save the path beside the scene through the dialog.
  click_item("path.save");
  ASSERT_TRUE(accept_dialog("Save Camera Path")) << "no save dialog\n" << app.stderr_text();
  const fs::path saved = dir_ / "grid.path.json";
  ASSERT_TRUE(wait_for_log(app, "Status: Saved grid.path.json", 30s)) << app.stderr_text();
  ASSERT_TRUE(fs::exists(saved));

  // 4. Export a tiny PNG sequence: 64 x 48 at 10 frames per second of the
  //    looping path's 4 seconds.
  type_into("path.width", "64");
  type_into("path.height", "48");
  type_into("path.fps", "10");
  click_item("path.png");
  click_item("path.export");
  ASSERT_TRUE(accept_dialog("Export Video")) << "no export dialog\n" << app.stderr_text();
  ASSERT_TRUE(wait_for_log(app, "Status: Saved grid-path (40 frames)", 240s)) << app.stderr_text();
  const fs::path frames = dir_ / "grid-path";
  std::vector<std::string> expected;
  for (int k = 0; k < 40; ++k) expected.push_back((k < 10 ? "0000" : "000") + std::to_string(k) + ".png");
  EXPECT_EQ(files_in(frames), expected);

  // qorm-render's frames of the saved path are the same files.
  fs::create_directories(dir_ / "render");
  ASSERT_EQ(run_program({QORM_RENDER_EXE, scene.string(), "--path", saved.string(), "-o",
                         (dir_ / "render" / "%05d.png").string(), "--size", "64x48", "--fps", "10"}),
            0);
  ASSERT_EQ(files_in(dir_ / "render"), expected);
  for (const std::string& name : expected)
    EXPECT_EQ(read_bytes(frames / name), read_bytes(dir_ / "render" / name)) << name;
  EXPECT_NE(read_bytes(frames / "00000.png"), read_bytes(frames / "00010.png")) << "a path that does not move";

  // 5. A cancelled export leaves nothing: ten minutes of frames, stopped
  //    once a few are written.
  fs::remove_all(frames);
  type_into("path.seconds", "600");
  click_item("path.export");
  ASSERT_TRUE(accept_dialog("Export Video")) << "no export dialog\n" << app.stderr_text();
  ASSERT_TRUE(wait_for_item("path.cancel", true, 30s)) << "no export box\n" << app.stderr_text();
  for (int i = 0; i < 200 && files_in(frames).size() < 3; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GE(files_in(frames).size(), 3u) << "the export writes no frames";
  const Rect cancel = layout().at("path.cancel");
  click(int((cancel.x0 + cancel.x1) / 2), int((cancel.y0 + cancel.y1) / 2));
  ASSERT_TRUE(wait_for_item("path.cancel", false, 30s)) << "the export box stays";
  EXPECT_FALSE(fs::exists(frames)) << "a cancelled export left " << files_in(frames).size() << " files";
  EXPECT_EQ(app.stderr_text().find("Status: Saved grid-path (6000 frames)"), std::string::npos);

  // 6. The section's buttons carry the other language's texts.
  const std::vector<std::string> buttons{"path.add",  "path.remove", "path.clear", "path.orbit", "path.play",
                                         "path.save", "path.load",   "path.png",   "path.export"};
  auto button_pixels = [&] {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const std::string& name : buttons) {
      scroll_to(name);
      std::this_thread::sleep_for(500ms);
      const auto l = layout();
      const auto shot = screenshot();
      if (!l.count(name) || !shot || !l.at("sections").contains(l.at(name))) continue;
      const Rect& r = l.at(name);
      out[name] = shot->crop(int(r.x0), int(r.y0), int(r.x1), int(r.y1));
    }
    return out;
  };
  move_pointer(5, 990);
  const auto english = button_pixels();
  click_item("toggle.chinese");
  move_pointer(5, 990);
  const auto chinese = button_pixels();
  screenshot(fs::path(QORM_SHOT_DIR) / "path_chinese.png");
  for (const std::string& name : buttons) {
    ASSERT_TRUE(english.count(name) && chinese.count(name)) << name << " is not in view";
    EXPECT_NE(english.at(name), chinese.at(name)) << name << " shows the same text in both languages";
  }
  EXPECT_TRUE(app.running()) << app.stderr_text();
}

}  // namespace
}  // namespace qorm::testing
