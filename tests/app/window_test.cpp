// The real window under X with the software GPU: start-up, colours of the
// panels, the scene drawn, the language switch and the open dialog driven
// with xdotool, the idle window, and the exit statuses.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "window_harness.h"

extern char** environ;

namespace qorm::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr Rgb8 kTopBar{25, 25, 35}, kSidePanel{30, 30, 42}, kViewport{13, 13, 20};
constexpr Rgb8 kHint{100, 100, 120}, kGrey{140, 140, 160}, kRed{255, 100, 100};
// Click targets in window points at the default 1280 x 800 size: the
// language toggle sits at the top bar's right edge ("English" outermost),
// the open button at the top of the side panel.
constexpr int kChineseX = 1190, kEnglishX = 1243, kToggleY = 20;
constexpr int kOpenX = 150, kOpenY = 98;
// GTK names the file dialog after the program.
constexpr char kDialogName[] = "^qorm$";
// The viewport's rectangle (right of the 310-point side panel, below the
// 40-point top bar) and a side-panel area holding the section texts.
constexpr int kViewX0 = 310, kViewY0 = 40, kViewX1 = 1280, kViewY1 = 800;
constexpr int kPanelX1 = 300, kPanelY0 = 40, kPanelY1 = 600;

fs::path shot_path(const std::string& name) {
  fs::create_directories(QORM_SHOT_DIR);
  return fs::path(QORM_SHOT_DIR) / (name + ".png");
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command provides Xvfb)";
    dir_ = fs::temp_directory_path() / ("qorm_window_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path demo_scene() {
    const fs::path path = dir_ / "demo.ply";
    EXPECT_EQ(run_program({QORM_DEMO_EXE, path.string()}), 0);
    return path;
  }
  // The window is drawn (top bar in place) and the viewport shows much more
  // than its background.
  static bool scene_drawn(const Screen& s) {
    return s.at(700, 4) == kTopBar &&
           s.count_not(kViewport, kViewX0 + 10, kViewY0 + 10, kViewX1 - 10, kViewY1 - 10) > 50000;
  }
  // A screenshot once the window has had time for its last frames.
  static Screen settled_screen() {
    std::this_thread::sleep_for(3s);
    auto s = screenshot();
    EXPECT_TRUE(s);
    return s ? *s : Screen{};
  }
  static void expect_panel_colours(const Screen& s) {
    EXPECT_EQ(s.at(700, 4), kTopBar) << "top bar";
    EXPECT_EQ(s.at(700, 35), kTopBar) << "top bar";
    EXPECT_EQ(s.at(150, 796), kSidePanel) << "side panel";  // below the status line
    EXPECT_EQ(s.at(4, 400), kSidePanel) << "side panel";
    EXPECT_EQ(s.at(kViewX1 - 3, kViewY0 + 3), kViewport) << "viewport";
  }
  fs::path dir_;
};

TEST_F(WindowTest, ShowsTheSceneFromTheCommandLineAndSwitchesLanguage) {
  const fs::path scene = demo_scene();
  AppProcess app({QORM_EXE, scene.string()});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  auto shot = wait_for_screen(scene_drawn, 240s);
  ASSERT_TRUE(shot) << "no scene drawn\n" << app.stderr_text();
  shot = settled_screen();
  screenshot(shot_path("scene_english"));
  expect_panel_colours(*shot);
  EXPECT_NE(shot->at(24, 20), kTopBar) << "the logo at the top bar's left";
  EXPECT_GT(shot->count_not(kTopBar, 1050, 10, 1150, 30), 0) << "the file name left of the toggle";
  // The status line "Loaded demo.ply (6000 gaussians)" in grey at the bottom.
  EXPECT_GT(shot->count_near(kGrey, 24, 10, 760, 300, 790), 50);
  EXPECT_EQ(shot->count_near(kRed, 60, 10, 760, 300, 790), 0);

  const auto english = shot->crop(0, kPanelY0, kPanelX1, kPanelY1);
  click(kChineseX, kToggleY);
  auto chinese = wait_for_screen(
      [&](const Screen& s) { return s.crop(0, kPanelY0, kPanelX1, kPanelY1) != english; }, 120s);
  ASSERT_TRUE(chinese) << "the side panel texts did not change";
  std::this_thread::sleep_for(2s);  // let hover effects settle before keeping the picture
  screenshot(shot_path("scene_chinese"));

  click(kEnglishX, kToggleY);
  move_pointer(kViewX1 - 20, kViewY1 - 20);  // away from every widget
  const bool restored = wait_for_screen(
      [&](const Screen& s) {
        // The same panel, but for a few blended pixels (at most 0.2 % of the
        // bytes may differ by more than 24; a text of the other language
        // changes far more).
        const auto now = s.crop(0, kPanelY0, kPanelX1, kPanelY1);
        if (now.size() != english.size()) return false;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < now.size(); ++i) differing += std::abs(int(now[i]) - int(english[i])) > 24;
        return differing * 500 < now.size();
      },
      120s).has_value();
  if (!restored) screenshot(shot_path("english_again_failed"));
  EXPECT_TRUE(restored) << "switching back did not restore the English texts";
  EXPECT_TRUE(app.running());
}

TEST_F(WindowTest, EmptyWindowIdlesAndOpensAFileThroughTheDialog) {
  const fs::path scene = demo_scene();
  AppProcess app({QORM_EXE});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  auto hint = [](const Screen& s) {
    return s.at(700, 4) == kTopBar && s.count_not(kHint, 500, 380, 1100, 460) < 600 * 80 - 50;
  };
  auto shot = wait_for_screen(hint, 180s);
  ASSERT_TRUE(shot) << "no hint text\n" << app.stderr_text();
  screenshot(shot_path("empty"));
  expect_panel_colours(*shot);
  EXPECT_EQ(shot->count_not(kViewport, kViewX0 + 10, kViewY0 + 10, kViewX1 - 10, 380), 0) << "nothing drawn";

  // Nothing loaded and no input: the window waits instead of drawing.
  std::this_thread::sleep_for(1s);
  const double cpu_before = app.cpu_seconds();
  std::this_thread::sleep_for(3s);
  EXPECT_LT(app.cpu_seconds() - cpu_before, 0.6) << "the idle window keeps drawing";

  // A cancelled dialog changes nothing.
  const auto before = settled_screen().crop(0, kPanelY0, kViewX1, kViewY1);
  click(kOpenX, kOpenY);
  auto dialog = wait_for_screen([](const Screen& s) { return s.at(700, 300) == Rgb8{255, 255, 255}; }, 60s);
  ASSERT_TRUE(dialog) << "no file dialog";
  screenshot(shot_path("open_dialog"));
  ASSERT_TRUE(focus_window(kDialogName));
  key("Escape");
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  const bool unchanged = wait_for_screen(
      [&](const Screen& s) { return s.crop(0, kPanelY0, kViewX1, kViewY1) == before; }, 60s).has_value();
  if (!unchanged) screenshot(shot_path("after_cancel_failed"));
  EXPECT_TRUE(unchanged) << "the window changed after a cancelled dialog";

  // A file picked in the dialog is loaded by the next update.
  click(kOpenX, kOpenY);
  ASSERT_TRUE(wait_for_screen([](const Screen& s) { return s.at(700, 300) == Rgb8{255, 255, 255}; }, 60s));
  ASSERT_TRUE(focus_window(kDialogName));
  key("ctrl+l");
  std::this_thread::sleep_for(500ms);
  type_text(scene.string());
  std::this_thread::sleep_for(1s);  // the entry's completion settles first
  ASSERT_TRUE(focus_window(kDialogName));
  key("Return");
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  EXPECT_TRUE(wait_for_screen(scene_drawn, 240s)) << "the picked scene was not drawn\n" << app.stderr_text();
  screenshot(shot_path("opened"));
}

// A shown scene that nothing moves costs almost no CPU (the window waits for
// input instead of drawing on), and a GUI repaint with the same view (the
// open button's hover) copies the cached splat picture without changing a
// pixel of it.
TEST_F(WindowTest, StillSceneIdlesAndRepaintsKeepThePicture) {
  const fs::path scene = demo_scene();
  AppProcess app({QORM_EXE, scene.string()});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  ASSERT_TRUE(wait_for_screen(scene_drawn, 240s)) << "no scene drawn\n" << app.stderr_text();
  const Screen still = settled_screen();
  const auto picture = still.crop(kViewX0, kViewY0, kViewX1, kViewY1);

  // Idle: under 5% of one core (a window drawing on takes most of one, and
  // still more than that share on a machine busy with other work).
  const double cpu_before = app.cpu_seconds();
  std::this_thread::sleep_for(4s);
  const double idle_cpu = app.cpu_seconds() - cpu_before;
  std::cout << "idle CPU with a scene: " << idle_cpu / 4.0 << " s per second\n";
  EXPECT_LT(idle_cpu, 0.2) << "the window keeps drawing a still scene";

  // Hovering the open button repaints the panel; the splats stay as they were.
  const auto panel = still.crop(0, kPanelY0, kPanelX1, kPanelY1);
  move_pointer(kOpenX, kOpenY);
  auto hovered = wait_for_screen(
      [&](const Screen& s) { return s.crop(0, kPanelY0, kPanelX1, kPanelY1) != panel; }, 60s);
  ASSERT_TRUE(hovered) << "the hover was not drawn";
  EXPECT_EQ(hovered->crop(kViewX0, kViewY0, kViewX1, kViewY1), picture) << "a repaint changed the splats";
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  EXPECT_TRUE(wait_for_screen([&](const Screen& s) { return s.crop(0, kPanelY0, kPanelX1, kPanelY1) == panel; }, 60s))
      << "the hover did not end";
  EXPECT_TRUE(app.running());
}

// Drops on the viewport through XDND, as a file manager does. The text files
// are no scenes, so loading one would show an error; the scene in capitals
// is the demo scene.
TEST_F(WindowTest, DropLoadsTheFirstSceneFileInAnyCaseAndNamesANonScene) {
  const fs::path scene = demo_scene();
  const fs::path text = dir_ / "notes.txt", capitals = dir_ / "upper case.PLY", broken = dir_ / "broken.ply";
  for (const auto& path : {text, broken}) std::ofstream(path) << "not a scene\n";
  fs::copy_file(scene, capitals);
  auto drop = [](const std::vector<fs::path>& files) {
    std::vector<std::string> argv{QORM_XDND_DROP_EXE, "800", "400"};
    for (const auto& f : files) argv.push_back(f.string());
    return run_program(argv);
  };
  auto hint_only = [](const Screen& s) {
    return s.at(700, 4) == kTopBar && s.count_not(kHint, 500, 380, 1100, 460) < 600 * 80 - 50 &&
           s.count_not(kViewport, kViewX0 + 10, kViewY0 + 10, kViewX1 - 10, 380) == 0;
  };

  AppProcess app({QORM_EXE});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  ASSERT_TRUE(wait_for_screen(hint_only, 180s)) << "no hint text\n" << app.stderr_text();

  // No scene file: the viewport stays as it was and the status names the file.
  ASSERT_EQ(drop({text}), 0);
  auto shot = settled_screen();
  EXPECT_TRUE(hint_only(shot)) << "the window changed after dropping no scene file";
  EXPECT_GT(shot.count_near(kRed, 60, 10, 760, 300, 790), 0) << "the refused file was not named";

  // The first scene file of the list, its extension in capitals, is loaded;
  // the others after it are not.
  ASSERT_EQ(drop({text, capitals, broken, scene}), 0);
  auto drawn = wait_for_screen(scene_drawn, 240s);
  ASSERT_TRUE(drawn) << "the dropped scene was not drawn\n" << app.stderr_text();
  shot = settled_screen();
  screenshot(shot_path("dropped"));
  EXPECT_TRUE(scene_drawn(shot));
  EXPECT_GT(shot.count_near(kGrey, 24, 10, 760, 300, 790), 50) << "no status line";
  EXPECT_EQ(shot.count_near(kRed, 60, 10, 760, 300, 790), 0) << "an error was shown";
  EXPECT_TRUE(app.running());
}

// The shared scene in each packed format, dropped one after the other: each
// replaces the last (the status line changes), is drawn, and shows no error.
TEST_F(WindowTest, DropOpensEveryPackedFormat) {
  auto drop = [](const fs::path& file) {
    return run_program({QORM_XDND_DROP_EXE, "800", "400", file.string()});
  };
  AppProcess app({QORM_EXE});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  ASSERT_TRUE(wait_for_screen([](const Screen& s) { return s.at(700, 4) == kTopBar; }, 180s)) << app.stderr_text();
  std::vector<std::uint8_t> status = settled_screen().crop(10, 760, 300, 790);
  for (const char* name : {"scene.spz", "scene.sog", "scene.compressed.ply", "scene.splat"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(drop(fs::path(QORM_FORMAT_FIXTURES) / name), 0);
    auto loaded = wait_for_screen(
        [&](const Screen& s) { return scene_drawn(s) && s.crop(10, 760, 300, 790) != status; }, 240s);
    ASSERT_TRUE(loaded) << "the dropped scene was not drawn\n" << app.stderr_text();
    const Screen shot = settled_screen();
    screenshot(shot_path(std::string("dropped_") + name));
    EXPECT_TRUE(scene_drawn(shot));
    EXPECT_GT(shot.count_near(kGrey, 24, 10, 760, 300, 790), 50) << "no status line";
    EXPECT_EQ(shot.count_near(kRed, 60, 10, 760, 300, 790), 0) << "an error was shown";
    status = shot.crop(10, 760, 300, 790);
  }
  EXPECT_TRUE(app.running());
}

// The bar of a scene loading in the background: ImGui's progress fill.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<Box> progress_fill(const Screen& s) {
  std::optional<Box> box;
  for (int y = kPanelY0; y < 790; ++y) {
    for (int x = 0; x < kPanelX1; ++x) {
      const Rgb8 c = s.at(x, y);
      if (std::abs(c.r - 230) > 3 || std::abs(c.g - 179) > 3 || c.b > 3) continue;
      if (!box) box = Box{x, y, x + 1, y + 1};
      box->x0 = std::min(box->x0, x), box->y0 = std::min(box->y0, y);
      box->x1 = std::max(box->x1, x + 1), box->y1 = std::max(box->y1, y + 1);
    }
  }
  return box;
}

// Two crops of the viewport show the same picture: fewer than 1 % of their
// bytes differ by more than 24 (the software GPU's frames of one view differ
// in a few blended pixels when splats tie in depth).
bool same_picture(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += std::abs(int(a[i]) - int(b[i])) > 24;
  return differing * 100 < a.size();
}

// Every read of the loading thread is slowed down (30 ms per 8 KiB), so the
// 60,000-splat scene takes about a minute to read: the window shows its progress
// meanwhile, keeps drawing the first scene and follows a middle drag, and
// Cancel keeps the first scene.
TEST_F(WindowTest, LoadsInTheBackgroundWithProgressAndCancelKeepsTheScene) {
  const fs::path first = demo_scene();
  const fs::path big = dir_ / "big.ply";
  ASSERT_EQ(run_program({QORM_DEMO_EXE, big.string(), "--count", "60000"}), 0);
  AppProcess app({QORM_EXE, first.string()}, {"QORM_TEST_READ_DELAY_MS=30"});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  ASSERT_TRUE(wait_for_screen(scene_drawn, 240s)) << "no scene drawn\n" << app.stderr_text();
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  const Screen before = settled_screen();
  const auto scene_before = before.crop(kViewX0, kViewY0, kViewX1, kViewY1);
  ASSERT_FALSE(progress_fill(before)) << "a progress bar before any load";

  std::vector<std::string> drop{QORM_XDND_DROP_EXE, "800", "400", big.string()};
  ASSERT_EQ(run_program(drop), 0);
  // The bar grows while the first scene stays on screen.
  auto loading = wait_for_screen([](const Screen& s) { return progress_fill(s).has_value(); }, 120s);
  ASSERT_TRUE(loading) << "no progress bar\n" << app.stderr_text();
  screenshot(shot_path("loading"));
  EXPECT_TRUE(same_picture(loading->crop(kViewX0, kViewY0, kViewX1, kViewY1), scene_before))
      << "the first scene is not drawn";
  const Box bar_start = *progress_fill(*loading);
  auto grown = wait_for_screen(
      [&](const Screen& s) {
        const auto b = progress_fill(s);
        return b && b->x1 > bar_start.x1 + 10;
      },
      60s);
  ASSERT_TRUE(grown) << "the bar does not grow";
  EXPECT_GT(grown->count_not(kSidePanel, 10, bar_start.y0 - 30, 290, bar_start.y0 - 4), 20) << "no file name";

  // The window answers: a middle drag orbits the first scene. The button
  // stays down, moving a step at a time, until a frame shows the change (a
  // busy machine draws slowly and a quick drag could fall between frames).
  move_pointer(800, 400);
  run_program({"xdotool", "mousedown", "2"});
  int steps = 0;
  auto zoomed = wait_for_screen(
      [&](const Screen& s) {
        if (steps++ < 40) run_program({"xdotool", "mousemove_relative", "--", "6", "2"});
        return !same_picture(s.crop(kViewX0, kViewY0, kViewX1, kViewY1), scene_before) && scene_drawn(s);
      },
      60s);
  run_program({"xdotool", "mouseup", "2"});
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  ASSERT_TRUE(zoomed) << "the view did not follow the drag during the load";
  zoomed = settled_screen();  // the drag's last motions drawn
  ASSERT_TRUE(progress_fill(*zoomed)) << "the load ended too early for this test";

  // Cancel, the button under the bar: the bar goes, the zoomed first scene
  // stays, and nothing replaces it later.
  const Box bar = *progress_fill(*zoomed);
  click(bar_start.x0 + 25, bar.y1 + 14);
  move_pointer(kViewX1 - 20, kViewY1 - 20);
  auto cancelled = wait_for_screen([](const Screen& s) { return !progress_fill(s).has_value(); }, 20s);
  ASSERT_TRUE(cancelled) << "Cancel did not end the load";
  const auto scene_kept = settled_screen().crop(kViewX0, kViewY0, kViewX1, kViewY1);
  EXPECT_TRUE(same_picture(scene_kept, zoomed->crop(kViewX0, kViewY0, kViewX1, kViewY1)))
      << "the orbited first scene is not what stays";
  std::this_thread::sleep_for(10s);  // a load left running would show its bar or its scene meanwhile
  const Screen after = settled_screen();
  screenshot(shot_path("load_cancelled"));
  EXPECT_TRUE(same_picture(after.crop(kViewX0, kViewY0, kViewX1, kViewY1), scene_kept))
      << "the scene changed after Cancel";
  EXPECT_TRUE(scene_drawn(after));
  EXPECT_GT(after.count_near(kGrey, 24, 10, 760, 300, 790), 50) << "no status line";
  EXPECT_EQ(after.count_near(kRed, 60, 10, 760, 300, 790), 0) << "an error was shown";
  EXPECT_TRUE(app.running());
}

TEST_F(WindowTest, NormalCloseExitsWithStatusZero) {
  AppProcess app({QORM_EXE}, {"QORM_EXIT_AFTER_FRAMES=2"});
  EXPECT_EQ(app.wait(180s), 0) << app.stderr_text();
  EXPECT_EQ(app.stderr_text().find("Error: "), std::string::npos) << app.stderr_text();
}

// Another X client destroys the window (as `xdotool windowclose` does):
// the program takes it as a close instead of dying of the X error that the
// next request naming the window gets.
TEST_F(WindowTest, AWindowDestroyedByAnotherClientClosesWithStatusZero) {
  const fs::path scene = demo_scene();
  AppProcess app({QORM_EXE, scene.string()});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  ASSERT_TRUE(wait_for_screen(scene_drawn, 240s)) << "no scene drawn\n" << app.stderr_text();
  ASSERT_EQ(run_program({"xdotool", "search", "--name", "^QORM", "windowclose"}), 0);
  EXPECT_EQ(app.wait(120s), 0) << app.stderr_text();
  EXPECT_EQ(app.stderr_text().find("X Error"), std::string::npos) << app.stderr_text();
}

// QORM_FRAME_STATS=1: the line at exit tells the time from the start of
// the scene's load to the end of the first frame that showed it, within the
// time the program ran; without a scene it is -1.
TEST_F(WindowTest, FrameStatsTellTheTimeFromOpeningToThePicture) {
  const auto scene_ms_of = [](const std::string& err) -> std::optional<double> {
    const std::size_t line = err.find("frame-stats ");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t at = err.find(" scene_ms=", line);
    if (at == std::string::npos || at > err.find('\n', line)) return std::nullopt;
    return std::stod(err.substr(at + 10));
  };
  const fs::path scene = demo_scene();
  const auto started = std::chrono::steady_clock::now();
  AppProcess app({QORM_EXE, scene.string()}, {"QORM_FRAME_STATS=1"});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  ASSERT_TRUE(wait_for_screen(scene_drawn, 240s)) << "no scene drawn\n" << app.stderr_text();
  ASSERT_EQ(run_program({"xdotool", "search", "--name", "^QORM", "windowclose"}), 0);
  ASSERT_EQ(app.wait(120s), 0) << app.stderr_text();
  const double ran_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const std::optional<double> scene_ms = scene_ms_of(app.stderr_text());
  ASSERT_TRUE(scene_ms) << app.stderr_text();
  EXPECT_GT(*scene_ms, 0.0);
  EXPECT_LT(*scene_ms, ran_ms);

  AppProcess empty({QORM_EXE}, {"QORM_FRAME_STATS=1", "QORM_EXIT_AFTER_FRAMES=2"});
  ASSERT_EQ(empty.wait(180s), 0) << empty.stderr_text();
  EXPECT_EQ(scene_ms_of(empty.stderr_text()), -1.0) << empty.stderr_text();
}

// Standard error is a pipe whose reader has gone: the log lines fail to be
// written, and the window still opens, draws and closes normally.
TEST_F(WindowTest, ClosedStandardErrorDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> env_text{"QORM_EXIT_AFTER_FRAMES=2"};
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).rfind("QORM_EXIT_AFTER_FRAMES=", 0) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string exe = QORM_EXE;
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, QORM_EXE, &actions, &attr, argv, env.data()), 0);
  ::close(fds[1]);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  EXPECT_FALSE(WIFSIGNALED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

TEST(WindowStart, NoDisplayExitsWithStatusOneAndOneErrorLine) {
  AppProcess app({QORM_EXE}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(app.wait(60s), 1);
  const std::string err = app.stderr_text();
  std::istringstream lines(err);
  int error_lines = 0;
  for (std::string line; std::getline(lines, line);) error_lines += line.rfind("Error: ", 0) == 0;
  EXPECT_EQ(error_lines, 1) << err;
}

TEST_F(WindowTest, NoUsableGpuExitsWithStatusOneAndOneErrorLine) {
  // Without a Vulkan driver Dawn offers only its Null adapter, which is refused.
  AppProcess app({QORM_EXE}, {"VK_ICD_FILENAMES=/nonexistent/qorm_no_driver.json"});
  EXPECT_EQ(app.wait(120s), 1);
  const std::string err = app.stderr_text();
  EXPECT_NE(err.find("\nError: No GPU"), std::string::npos) << err;
}

}  // namespace
}  // namespace qorm::testing
