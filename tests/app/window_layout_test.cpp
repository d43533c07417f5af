// The side panel's layout in the real window under X: in both languages at
// the default and the minimum window size nothing runs past its frame and
// nothing overlaps; Chinese glyphs are as tall as the Latin capitals beside
// them; long texts (a tool's 300 lines of errors, a header line of 8,000
// characters) and long lists (5,000 presets, a name of 20,000 characters)
// neither abort the window nor push the controls out of reach.
// Item rectangles come from the application's QORM_LAYOUT_DUMP file; pixel
// checks read screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "../sharp/window_close.h"
#include "window_harness.h"

namespace qorm::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Layout = std::map<std::string, Rect>;

constexpr Rgb8 kSidePanel{30, 30, 42};

fs::path shot_path(const std::string& name) {
  fs::create_directories(QORM_SHOT_DIR);
  return fs::path(QORM_SHOT_DIR) / (name + ".png");
}

std::string describe(const Layout& layout) {
  std::ostringstream out;
  for (const auto& [name, r] : layout) out << name << " " << r << "\n";
  return out.str();
}

Rect clip(const Rect& r, const Rect& to) {
  return {std::max(r.x0, to.x0), std::max(r.y0, to.y0), std::min(r.x1, to.x1), std::min(r.y1, to.y1)};
}

// Pixels of `r` in the error colour or anti-aliased towards it over the
// dark panel (text edges are blended, so few pixels are exactly the colour).
int count_reddish(const Screen& s, const Rect& r) {
  int n = 0;
  for (int y = int(r.y0); y < int(r.y1); ++y)
    for (int x = int(r.x0); x < int(r.x1); ++x) {
      const Rgb8 c = s.at(x, y);
      n += c.r > 150 && c.r > c.g + 60 && c.r > c.b + 60;
    }
  return n;
}

// Which framed group each control belongs to.
std::string group_of(const std::string& item) {
  if (item == "button.open") return "group.preview";
  if (item.starts_with("edit.")) return "group.edit";
  if (item.starts_with("shot.")) return "group.shot";
  if (item == "path.cancel") return "loading";
  if (item.starts_with("path.")) return "group.path";
  if (item == "button.setup" || item == "button.retry" || item == "button.run_predict" || item == "setup_log" ||
      item.starts_with("input.input") || item.starts_with("input.output"))
    return "group.sharp";
  return "group.navigation";
}

// Columns and rows of `r` that hold bright text pixels, as the vertical
// extents of the runs of columns separated by at least `gap` empty ones.
struct InkRun {
  int x0, x1, y0, y1;
};
std::vector<InkRun> ink_runs(const Screen& s, const Rect& r, int gap) {
  auto inked = [&](int x, int y) {
    const Rgb8 c = s.at(x, y);
    return c.r + c.g + c.b > 3 * 150;  // the text colour is near white on a dark ground
  };
  std::vector<InkRun> runs;
  int blank = gap;
  for (int x = int(r.x0); x < int(r.x1); ++x) {
    int top = -1, bottom = -1;
    for (int y = int(r.y0); y < int(r.y1); ++y) {
      if (!inked(x, y)) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    if (top < 0) {
      ++blank;
      continue;
    }
    if (blank >= gap || runs.empty()) runs.push_back({x, x, top, bottom});
    InkRun& run = runs.back();
    run.x1 = x;
    run.y0 = std::min(run.y0, top);
    run.y1 = std::max(run.y1, bottom);
    blank = 0;
  }
  return runs;
}

class WindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command provides Xvfb)";
    dir_ = fs::temp_directory_path() / ("qorm_layout_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    dump_ = dir_ / "layout.txt";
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
  // An executable shell script at `path`.
  static void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }
  std::optional<Layout> wait_layout(const std::function<bool(const Layout&)>& ready, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      Layout layout = read_layout(dump_);
      if (!layout.empty() && ready(layout)) return layout;
      std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
  }
  static void click_centre(const Rect& r) { click(int((r.x0 + r.x1) / 2), int((r.y0 + r.y1) / 2)); }
  // Scrolls the side panel's sections with the wheel over them.
  static void scroll_sections(const Layout& layout, int clicks) {
    // At the sections' left edge, left of the framed groups' contents: not
    // over a scroll area inside a section (a log or a long message), which
    // would take the wheel itself.
    const Rect& s = layout.at("sections");
    move_pointer(int(s.x0) + 3, int((s.y0 + s.y1) / 2));
    for (int i = 0; i < std::abs(clicks); ++i) {
      run_program({"xdotool", "click", clicks > 0 ? "5" : "4"});
      std::this_thread::sleep_for(100ms);
    }
  }
  static bool visible(const Layout& layout, const std::string& item) {
    return layout.count(item) && layout.at("sections").contains(layout.at(item));
  }

  fs::path dir_, dump_;
};

// Every check of one state of the window (size and language).
void check_layout(const Layout& l, const Screen& shot, int width, int height, const std::string& state) {
  SCOPED_TRACE(state + "\n" + describe(l));
  for (const char* name : {"panel", "sections", "status", "group.preview", "group.edit", "group.sharp",
                           "group.navigation", "group.path", "edit.rect", "edit.save_as", "edit.counts",
                           "path.add", "path.orbit", "path.play", "path.save", "path.load", "path.export",
                           "button.open", "button.setup", "button.reset_view", "nav.help", "top.byline"})
    ASSERT_TRUE(l.count(name)) << name;
  const Rect& panel = l.at("panel");
  const Rect& sections = l.at("sections");
  const Rect& status = l.at("status");
  EXPECT_EQ(panel.y1, float(height));
  EXPECT_TRUE(panel.contains(sections));
  // Every control lies inside its group's frame, every frame inside the
  // sections' width.
  for (const auto& [name, r] : l) {
    if (name.starts_with("group.")) {
      EXPECT_GE(r.x0, sections.x0) << name;
      EXPECT_LE(r.x1, sections.x1) << name;
    }
    if (name.starts_with("button.") || name.starts_with("input.") || name.starts_with("slider.") ||
        name.starts_with("edit.") || name.starts_with("shot.") ||
        (name.starts_with("path.") && !name.starts_with("path.row.")) || name == "setup_log" ||
        name == "nav.help") {
      ASSERT_TRUE(l.count(group_of(name))) << name;
      EXPECT_TRUE(l.at(group_of(name)).contains(r)) << name << " " << r << " outside " << group_of(name);
    }
  }
  // The status line stays below the sections, inside the panel, and never
  // over the navigation help.
  EXPECT_TRUE(panel.contains(status));
  EXPECT_FALSE(status.intersects(sections));
  EXPECT_FALSE(status.intersects(clip(l.at("nav.help"), sections)));
  // The top bar's texts do not collide.
  for (const char* other : {"top.byline", "toggle.chinese", "toggle.english"}) {
    if (l.count("top.file_name")) {
      EXPECT_FALSE(l.at("top.file_name").intersects(l.at(other))) << other;
    }
  }
  EXPECT_FALSE(l.at("toggle.chinese").intersects(l.at("toggle.english")));
  EXPECT_LE(l.at("toggle.english").x1, float(width));
  // No resize grip in the panel's bottom-right corner.
  EXPECT_EQ(shot.count_not(kSidePanel, int(panel.x1) - 12, height - 12, int(panel.x1) - 1, height - 1), 0);
  // The visible sliders' frames end at one x, so their labels form a column:
  // the frame runs up to the first pixel of plain panel colour.
  std::vector<int> frame_ends;
  for (const auto& [name, r] : l) {
    if (!name.starts_with("slider.") || !sections.contains(r)) continue;
    const int y = int((r.y0 + r.y1) / 2);
    int x = int(r.x0) + 2;
    while (x < int(r.x1) && !(shot.at(x, y) == kSidePanel)) ++x;
    frame_ends.push_back(x);
  }
  for (int end : frame_ends) EXPECT_NEAR(end, frame_ends.front(), 1) << "slider frames differ in width";
}

TEST_F(WindowLayoutTest, NothingOverflowsOrOverlapsInBothLanguagesAtDefaultAndMinimumSize) {
  const fs::path scene = demo_scene();
  AppProcess app({QORM_EXE, scene.string()}, {"QORM_LAYOUT_DUMP=" + dump_.string()}, {}, dir_);
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  ASSERT_TRUE(wait_layout([](const Layout& l) { return l.count("top.file_name") > 0; }, 240s))
      << "the scene was not loaded\n" << app.stderr_text();

  struct State {
    const char* language;
    int width, height;
  };
  const State states[] = {{"english", 1280, 800}, {"english", 800, 500}, {"chinese", 800, 500},
                          {"chinese", 1280, 800}};
  for (const State& state : states) {
    const std::string name = std::string(state.language) + "_" + std::to_string(state.width) + "x" +
                             std::to_string(state.height);
    const bool chinese = std::string(state.language) == "chinese";
    Layout now = read_layout(dump_);
    if (chinese && !now.count("slider.\u5e73\u79fb\u901f\u5ea6")) {
      click_centre(now.at("toggle.chinese"));
      move_pointer(state.width - 20, state.height - 20);
    }
    resize_main_window(state.width, state.height);
    // The panel has the window's height and the texts are in the language.
    const auto settled = wait_layout(
        [&](const Layout& l) {
          return l.count("panel") && l.at("panel").y1 == float(state.height) &&
                 l.count(chinese ? "slider.\u5e73\u79fb\u901f\u5ea6" : "slider.Pan speed");
        },
        120s);
    ASSERT_TRUE(settled) << name << "\n" << describe(read_layout(dump_));
    std::this_thread::sleep_for(2s);
    auto shot = screenshot(shot_path("layout_" + name));
    ASSERT_TRUE(shot);
    check_layout(read_layout(dump_), *shot, state.width, state.height, name);
    EXPECT_TRUE(app.running()) << name;

    if (chinese && state.width == 1280) {
      // "图片 -> 3DGS": the ideographs against the capitals, as drawn.
      const Layout l = read_layout(dump_);
      const auto runs = ink_runs(*shot, l.at("heading.image"), 3);
      ASSERT_GE(runs.size(), 3u) << "expected the ideographs, the arrow and 3DGS";
      const int cjk = runs.front().y1 - runs.front().y0 + 1;
      const int latin = runs.back().y1 - runs.back().y0 + 1;
      EXPECT_NEAR(double(cjk) / latin, 1.0, 0.10) << "ideographs " << cjk << " px, capitals " << latin << " px";
    }
  }

  // The panel dragged narrower than it may be stops at its minimum width,
  // where the long English labels wrap inside their frames.
  click_centre(read_layout(dump_).at("toggle.english"));
  ASSERT_TRUE(wait_layout([](const Layout& l) { return l.count("slider.Pan speed") > 0; }, 60s));
  const Rect panel = read_layout(dump_).at("panel");
  move_pointer(int(panel.x1) - 2, 600);
  std::this_thread::sleep_for(500ms);
  run_program({"xdotool", "mousedown", "1"});
  // A slow frame must see the press on the edge before the pointer moves.
  std::this_thread::sleep_for(1500ms);
  for (int x = int(panel.x1) - 2; x > 100; x -= 20) {
    move_pointer(x, 600);
    std::this_thread::sleep_for(300ms);
  }
  run_program({"xdotool", "mouseup", "1"});
  move_pointer(1260, 780);
  const auto narrow = wait_layout([](const Layout& l) { return l.count("panel") && l.at("panel").x1 == 260.0f; }, 60s);
  ASSERT_TRUE(narrow) << "the panel was not narrowed\n" << describe(read_layout(dump_));
  std::this_thread::sleep_for(2s);
  auto shot = screenshot(shot_path("layout_english_narrow_panel"));
  ASSERT_TRUE(shot);
  check_layout(read_layout(dump_), *shot, 1280, 800, "english, narrowest panel");
}

// At the minimum size a failed setup with 300 lines of errors keeps its
// Retry button, the navigation's Reset View and the presets in reach.
TEST_F(WindowLayoutTest, AtTheMinimumSizeEveryControlStaysReachableBelowALongError) {
  const fs::path calls = dir_ / "git_calls";
  script(dir_ / "bin" / "git",
         "echo run >> '" + calls.string() + "'\n"
         "i=1; while [ $i -le 300 ]; do echo \"fatal: line $i of 300: remote end hung up unexpectedly\" >&2; "
         "i=$((i+1)); done\nexit 1\n");
  const std::string path = "PATH=" + (dir_ / "bin").string() + ":" + std::getenv("PATH");
  AppProcess app({QORM_EXE}, {"QORM_LAYOUT_DUMP=" + dump_.string(), path}, {}, dir_);
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  resize_main_window(800, 500);
  auto layout = wait_layout(
      [](const Layout& l) { return l.count("panel") && l.at("panel").y1 == 500.0f && l.count("button.setup"); },
      180s);
  ASSERT_TRUE(layout) << app.stderr_text();
  ASSERT_TRUE(visible(*layout, "button.setup")) << describe(*layout);
  click_centre(layout->at("button.setup"));
  move_pointer(780, 480);
  layout = wait_layout([](const Layout& l) { return l.count("button.retry") > 0; }, 120s);
  ASSERT_TRUE(layout) << "the setup did not fail\n" << app.stderr_text();
  std::this_thread::sleep_for(1s);
  screenshot(shot_path("long_setup_error_800x500"));
  ASSERT_TRUE(app.running());

  // The Retry button below the error is reached by scrolling and works.
  for (int i = 0; i < 10 && !visible(read_layout(dump_), "button.retry"); ++i) scroll_sections(read_layout(dump_), 2);
  layout = read_layout(dump_);
  ASSERT_TRUE(visible(*layout, "button.retry")) << describe(*layout);
  click_centre(layout->at("button.retry"));
  move_pointer(780, 480);
  const auto end = std::chrono::steady_clock::now() + 60s;
  auto call_count = [&] {
    std::ifstream in(calls);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  while (call_count() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(250ms);
  EXPECT_EQ(call_count(), 2) << "Retry did not start the setup again";

  // Reset View and the presets are reached at the end of the panel.
  for (int i = 0; i < 20 && !visible(read_layout(dump_), "button.save_preset"); ++i)
    scroll_sections(read_layout(dump_), 3);
  layout = read_layout(dump_);
  if (!visible(*layout, "button.save_preset")) screenshot(shot_path("scroll_failed"));
  EXPECT_TRUE(visible(*layout, "button.save_preset")) << describe(*layout);
  EXPECT_TRUE(visible(*layout, "input.preset_name")) << describe(*layout);
  for (int i = 0; i < 6 && !visible(read_layout(dump_), "button.reset_view"); ++i) {
    scroll_sections(read_layout(dump_), -1);
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(visible(read_layout(dump_), "button.reset_view")) << describe(read_layout(dump_));
  screenshot(shot_path("scrolled_800x500"));
  EXPECT_TRUE(app.running());
}

// A header line of 8,000 characters and a tool run that fails with 300
// lines (26 KB) of errors: the window stays, the status shows at most four
// lines, and the whole tool output goes to the log.
TEST_F(WindowLayoutTest, LongStatusTextsDoNotAbortTheWindow) {
  const fs::path bad = dir_ / "minified.ply";
  std::ofstream(bad) << "{\"data\":\"" << std::string(8000, 'x') << "\"}";
  script(dir_ / "ml-sharp" / ".venv" / "bin" / "sharp",
         "i=1; while [ $i -le 300 ]; do echo \"line $i of 300: Traceback (most recent call last) "
         "File model.py, progress 100% ###########\" >&2; i=$((i+1)); done\nexit 1\n");
  AppProcess app({QORM_EXE, bad.string()}, {"QORM_LAYOUT_DUMP=" + dump_.string()}, {}, dir_);
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  resize_main_window(800, 500);
  const float four_lines = 4 * 24.0f;
  auto layout = wait_layout(
      [](const Layout& l) { return l.count("panel") && l.at("panel").y1 == 500.0f && l.count("input.input"); },
      180s);
  ASSERT_TRUE(layout) << app.stderr_text();
  std::this_thread::sleep_for(2s);
  auto shot = screenshot(shot_path("long_header_error_800x500"));
  ASSERT_TRUE(shot);
  layout = read_layout(dump_);
  const Rect status = layout->at("status");
  EXPECT_LE(status.y1 - status.y0, four_lines) << status;
  EXPECT_FALSE(status.intersects(layout->at("sections")));
  EXPECT_GT(count_reddish(*shot, status), 20)
      << "the load error is not shown\n" << app.stderr_text();
  ASSERT_TRUE(app.running());

  // Fill both fields and run the tool.
  for (const char* field : {"input.input", "input.output"}) {
    layout = read_layout(dump_);
    ASSERT_TRUE(visible(*layout, field)) << describe(*layout);
    click_centre(layout->at(field));
    type_text("abc");
  }
  layout = read_layout(dump_);
  ASSERT_TRUE(visible(*layout, "button.run_predict")) << describe(*layout);
  click_centre(layout->at("button.run_predict"));
  move_pointer(780, 480);
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (app.stderr_text().find("line 300 of 300") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(250ms);
  std::this_thread::sleep_for(2s);
  shot = screenshot(shot_path("long_tool_error_800x500"));
  ASSERT_TRUE(app.running()) << app.stderr_text().substr(0, 2000);
  const std::string log = app.stderr_text();
  EXPECT_NE(log.find("Failed:\nline 1 of 300"), std::string::npos) << "the whole status is not in the log";
  EXPECT_NE(log.find("line 300 of 300"), std::string::npos);
  layout = read_layout(dump_);
  const Rect tool_status = layout->at("status");
  EXPECT_LE(tool_status.y1 - tool_status.y0, four_lines) << tool_status;
  EXPECT_FALSE(tool_status.intersects(layout->at("sections")));
}

// The main window's X id (title starting "QORM"); 0 when there is none.
unsigned long main_window_id() {
  FILE* out = ::popen("xdotool search --onlyvisible --name '^QORM' 2>/dev/null", "r");
  if (!out) return 0;
  unsigned long id = 0;
  if (std::fscanf(out, "%lu", &id) != 1) id = 0;
  ::pclose(out);
  return id;
}

// A presets file of 5,000 presets and one whose name is 20,000 characters:
// the window starts, the panel scrolls over the list, and a close (as a
// window manager's button sends it) ends the program with status 0.
TEST_F(WindowLayoutTest, ThousandsOfPresetsAndAHugeNameDoNotAbortTheWindow) {
  // The window reads the presets file beside its executable: the program,
  // linked into a folder of its own with its libraries, gets a file that
  // no other test sees.
  const fs::path bin = fs::path(QORM_EXE).parent_path();
  const fs::path own = bin / ("presets_window_" + std::to_string(::getpid()));
  fs::create_directories(own);
  for (const auto& entry : fs::directory_iterator(bin)) {
    const fs::path& from = entry.path();
    if (from != fs::path(QORM_EXE) && from.extension() != ".so") continue;
    std::error_code ec;
    fs::create_hard_link(from, own / from.filename(), ec);
    if (ec) fs::copy_file(from, own / from.filename(), fs::copy_options::overwrite_existing);
  }
  {
    std::ofstream presets(own / "qorm_presets.json");
    presets << "{\"presets\":{";
    for (int i = 0; i < 5000; ++i) presets << "\"preset " << i << "\":[\"Blender\",0.05,3,3,1],";
    presets << "\"" << std::string(20000, 'n') << "\":[\"Fps\",0.05,3,3,1]}}";
  }
  const fs::path exe = own / fs::path(QORM_EXE).filename();
  AppProcess app({exe.string()}, {"QORM_LAYOUT_DUMP=" + dump_.string()}, {}, dir_);
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text().substr(0, 4000);
  auto layout = wait_layout([](const Layout& l) { return l.count("sections") && l.count("button.save_preset"); }, 180s);
  ASSERT_TRUE(layout) << app.stderr_text().substr(0, 4000);
  EXPECT_EQ(app.stderr_text().find("refused"), std::string::npos) << "the presets were not all read";
  for (int round = 0; round < 4; ++round) {
    scroll_sections(read_layout(dump_), 15);
    ASSERT_TRUE(app.running()) << app.stderr_text().substr(0, 4000);
  }
  screenshot(shot_path("presets_5000_scrolled"));
  // Back up to the name field above the list.
  for (int round = 0; round < 8 && !visible(read_layout(dump_), "input.preset_name"); ++round) {
    scroll_sections(read_layout(dump_), -15);
    ASSERT_TRUE(app.running()) << app.stderr_text().substr(0, 4000);
  }
  layout = wait_layout([](const Layout& l) { return visible(l, "input.preset_name"); }, 30s);
  EXPECT_TRUE(layout) << "the presets' name field is out of reach";

  const unsigned long id = main_window_id();
  ASSERT_NE(id, 0u);
  request_window_close(id);
  EXPECT_EQ(app.wait(120s), 0) << app.stderr_text().substr(0, 4000);
  std::error_code ec;
  fs::remove_all(own, ec);
}

}  // namespace
}  // namespace qorm::testing
