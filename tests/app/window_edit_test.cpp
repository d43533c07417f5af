// Editing a scene in the real window under X: each selection tool and
// mode driven with xdotool on a grid of splats, the selection drawn in the
// highlight colour, Delete, undo and redo with their keys, and Save as...
// through the native dialog; the saved file holds exactly the kept splats.
// Then screenshots with F12 and with the panel's button.
// Splats are found on screenshots by colour, so the test does not depend on
// where the framing puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "temp_folder.h"
#include "window_harness.h"

namespace qorm::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kColumns = 5, kRows = 4;
constexpr float kSpacing = 0.5f, kDepth = 4.0f;

// The grid's splat at column c, row r: world x grows with c, y with r.
std::array<float, 3> grid_position(int c, int r) {
  return {(c - (kColumns - 1) / 2.0f) * kSpacing, (r - (kRows - 1) / 2.0f) * kSpacing, kDepth};
}

// A binary PLY of the grid in the standard splat layout: round, opaque,
// green splats facing the default camera.
void write_grid_scene(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << kColumns * kRows << "\n";
  for (const char* p : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2",
                        "rot_0", "rot_1", "rot_2", "rot_3"})
    out << "property float " << p << "\n";
  out << "end_header\n";
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const auto p = grid_position(c, r);
      const float log_scale = std::log(0.05f);
      const float v[14] = {p[0], p[1], p[2], -1.5f, 1.5f, -1.5f, 6.0f, log_scale, log_scale, log_scale,
                           1, 0, 0, 0};
      out.write(reinterpret_cast<const char*>(v), sizeof v);
    }
}

// The positions a saved PLY holds (x, y, z of each vertex; any property
// order, float properties only).
std::vector<std::array<float, 3>> read_positions(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> props;
  std::size_t count = 0;
  for (std::string line; std::getline(in, line) && line != "end_header";) {
    if (line.rfind("element vertex ", 0) == 0) count = std::stoul(line.substr(15));
    if (line.rfind("property float ", 0) == 0 && props.size() < 1000 && count > 0) props.push_back(line.substr(15));
    if (line.rfind("element ", 0) == 0 && line.rfind("element vertex ", 0) != 0) break;
  }
  const auto at = [&](const char* name) {
    return std::size_t(std::find(props.begin(), props.end(), name) - props.begin());
  };
  std::vector<std::array<float, 3>> out;
  std::vector<float> row(props.size());
  for (std::size_t i = 0; i < count && in.read(reinterpret_cast<char*>(row.data()), row.size() * 4); ++i)
    out.push_back({row[at("x")], row[at("y")], row[at("z")]});
  return out;
}

// Width and height from a PNG file's header; none when it is no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head + 1, "PNG", 3) != 0 ||
      std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](int at) {
    return (std::uint32_t(head[at]) << 24) | (std::uint32_t(head[at + 1]) << 16) | (std::uint32_t(head[at + 2]) << 8) |
           head[at + 3];
  };
  return std::pair{be32(16), be32(20)};
}

// A splat on the screen: the centre of a connected patch of its colour.
struct Blob {
  float x = 0, y = 0;
  int pixels = 0;
};

bool greenish(const Rgb8& c) { return c.g > 120 && c.r < 110 && c.b < 110; }
bool magenta(const Rgb8& c) { return c.r > 150 && c.b > 150 && c.g < 100; }

// Patches of `match` pixels in [x0, x1) x [y0, y1) larger than a few pixels.
std::vector<Blob> blobs(const Screen& s, bool (*match)(const Rgb8&), int x0, int y0, int x1, int y1) {
  const int w = x1 - x0, h = y1 - y0;
  std::vector<char> seen(std::size_t(w) * h, 0);
  std::vector<Blob> out;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (seen[std::size_t(y - y0) * w + (x - x0)] || !match(s.at(x, y))) continue;
      Blob b;
      double sx = 0, sy = 0;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[std::size_t(y - y0) * w + (x - x0)] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        sx += px;
        sy += py;
        ++b.pixels;
        for (const auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1) continue;
          char& mark = seen[std::size_t(ny - y0) * w + (nx - x0)];
          if (mark || !match(s.at(nx, ny))) continue;
          mark = 1;
          stack.push_back({nx, ny});
        }
      }
      if (b.pixels < 12) continue;
      b.x = float(sx / b.pixels);
      b.y = float(sy / b.pixels);
      out.push_back(b);
    }
  return out;
}

class WindowEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command provides Xvfb)";
    dump_ = dir_ / "layout.txt";
  }
  std::map<std::string, Rect> layout() const { return read_layout(dump_); }
  // Scrolls the side panel's sections until `name` is in view.
  void scroll_to(const std::string& name) {
    for (int i = 0; i < 40; ++i) {
      const auto l = layout();
      if (l.count(name) && l.count("sections") && l.at("sections").contains(l.at(name))) return;
      const Rect& s = l.at("sections");
      move_pointer(int(s.x0) + 3, int((s.y0 + s.y1) / 2));
      run_program({"xdotool", "click", "5"});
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
  // The viewport's splats by colour, once `ready` holds for them.
  std::optional<std::pair<std::vector<Blob>, std::vector<Blob>>> wait_blobs(
      const std::function<bool(std::size_t green, std::size_t selected)>& ready) {
    std::pair<std::vector<Blob>, std::vector<Blob>> found;
    auto shot = wait_for_screen(
        [&](const Screen& s) {
          found = {blobs(s, greenish, kViewX0, kViewY0, kViewX1, kViewY1),
                   blobs(s, magenta, kViewX0, kViewY0, kViewX1, kViewY1)};
          return ready(found.first.size(), found.second.size());
        },
        60s);
    if (!shot) {
      std::cerr << "seen: " << found.first.size() << " green, " << found.second.size() << " selected\n";
      screenshot(fs::path(QORM_SHOT_DIR) / "edit_last_failure.png");
      return std::nullopt;
    }
    return found;
  }
  // Keys go to the focused window; there is no window manager to focus it.
  static void app_key(const std::string& keys) {
    EXPECT_TRUE(focus_window("^QORM"));
    key(keys);
  }
  static void drag(int x0, int y0, int x1, int y1, const char* modifier = nullptr) {
    move_pointer(x0, y0);
    std::this_thread::sleep_for(200ms);
    if (modifier) run_program({"xdotool", "keydown", modifier});
    run_program({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(200ms);
    for (int i = 1; i <= 8; ++i) {
      move_pointer(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
      std::this_thread::sleep_for(80ms);
    }
    run_program({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(200ms);
    if (modifier) run_program({"xdotool", "keyup", modifier});
  }
  // The window at 1600 x 1000 puts the viewport here.
  static constexpr int kViewX0 = 320, kViewY0 = 50, kViewX1 = 1590, kViewY1 = 990;
  test::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  fs::path dump_;
};

TEST_F(WindowEditTest, SelectDeleteUndoRedoAndSaveTheKeptSplats) {
  const fs::path scene = dir_ / "grid.ply";
  write_grid_scene(scene);
  AppProcess app({QORM_EXE, scene.string()}, {"QORM_LAYOUT_DUMP=" + dump_.string()});
  ASSERT_TRUE(place_main_window(120s)) << app.stderr_text();
  resize_main_window(1600, 1000);
  move_pointer(5, 990);
  auto first = wait_blobs([](std::size_t green, std::size_t) { return green == kColumns * kRows; });
  fs::create_directories(QORM_SHOT_DIR);
  screenshot(fs::path(QORM_SHOT_DIR) / "edit_grid.png");
  ASSERT_TRUE(first) << "the grid's 20 splats are not in view\n" << app.stderr_text();
  auto grid = first->first;
  // Screen columns left to right (the framing keeps world x and screen x
  // in the same or the opposite order).
  std::sort(grid.begin(), grid.end(), [](const Blob& a, const Blob& b) { return a.x < b.x; });
  const float column_gap = (grid.back().x - grid.front().x) / (kColumns - 1);
  const auto column_of = [&](const Blob& b) { return int(std::lround((b.x - grid.front().x) / column_gap)); };
  float top = 1e9f, bottom = -1e9f;
  for (const Blob& b : grid) top = std::min(top, b.y), bottom = std::max(bottom, b.y);

  // 1. Rectangle, replacing: the two left columns.
  click_item("edit.rect");
  const int split = int(grid.front().x + 1.5f * column_gap);
  drag(int(grid.front().x - column_gap / 2), int(top - 20), split, int(bottom + 20));
  auto picked = wait_blobs([](std::size_t green, std::size_t selected) { return green == 12 && selected == 8; });
  screenshot(fs::path(QORM_SHOT_DIR) / "edit_rect.png");
  ASSERT_TRUE(picked) << "the rectangle did not select the two left columns";

  // 2. Click with Ctrl: one selected splat leaves the selection.
  const Blob spared = picked->second.front();
  click_item("edit.click");
  move_pointer(int(spared.x), int(spared.y));
  std::this_thread::sleep_for(200ms);
  run_program({"xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl"});
  ASSERT_TRUE(wait_blobs([](std::size_t green, std::size_t selected) { return green == 13 && selected == 7; }))
      << "Ctrl+click did not remove one splat from the selection";

  // 3. Brush with Shift: a short stroke over one splat of the third column
  //    adds it.
  Blob brushed;
  for (const Blob& b : picked->first)
    if (column_of(b) == 2) brushed = b;
  click_item("edit.brush");
  drag(int(brushed.x) - 3, int(brushed.y), int(brushed.x) + 3, int(brushed.y), "shift");
  ASSERT_TRUE(wait_blobs([](std::size_t green, std::size_t selected) { return green == 12 && selected == 8; }))
      << "Shift+brush did not add a splat";

  // 4. Delete, undo, redo with their keys (the pointer over the viewport).
  app_key("Escape");  // leaves the tool
  move_pointer(kViewX1 - 10, kViewY1 - 10);
  app_key("Delete");
  ASSERT_TRUE(wait_blobs([](std::size_t green, std::size_t selected) { return green == 12 && selected == 0; }))
      << "Delete did not remove the selected splats";
  app_key("ctrl+z");
  ASSERT_TRUE(wait_blobs([](std::size_t green, std::size_t selected) { return green == 12 && selected == 8; }))
      << "Ctrl+Z did not bring them back selected";
  app_key("ctrl+y");
  ASSERT_TRUE(wait_blobs([](std::size_t green, std::size_t selected) { return green == 12 && selected == 0; }))
      << "Ctrl+Y did not delete them again";

  // 5. Save as: the dialog proposes NAME-edited.ply in the scene's folder.
  app_key("ctrl+s");
  bool dialog = false;
  for (int i = 0; i < 120 && !dialog; ++i) {
    dialog = focus_window("^Save Scene As$");
    if (!dialog) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(dialog) << "no save dialog\n" << app.stderr_text();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(focus_window("^Save Scene As$"));
  key("Return");
  const fs::path saved = dir_ / "grid-edited.ply";
  for (int i = 0; i < 240 && read_positions(saved).size() != 12; ++i) std::this_thread::sleep_for(500ms);
  const auto kept = read_positions(saved);
  ASSERT_EQ(kept.size(), 12u) << app.stderr_text();

  // The kept splats are the grid without the two columns on the left of the
  // screen, but with the spared splat and without the brushed one.
  const int spared_row_screen = int(std::lround((spared.y - top) / ((bottom - top) / (kRows - 1))));
  const int brushed_row_screen = int(std::lround((brushed.y - top) / ((bottom - top) / (kRows - 1))));
  std::set<std::array<float, 3>> got(kept.begin(), kept.end());
  bool matched = false;
  for (bool flip_x : {false, true})
    for (bool flip_y : {false, true}) {
      std::set<std::array<float, 3>> expected;
      for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r) {
          const int sc = flip_x ? kColumns - 1 - c : c, sr = flip_y ? kRows - 1 - r : r;
          const bool spared_here = sc == column_of(spared) && sr == spared_row_screen;
          const bool deleted = (sc < 2 && !spared_here) || (sc == 2 && sr == brushed_row_screen);
          if (!deleted) expected.insert(grid_position(c, r));
        }
      matched = matched || expected == got;
    }
  EXPECT_TRUE(matched) << "the saved file holds other splats than the kept ones";

  // 6. Screenshots: F12, then the panel's button in Chinese; each a PNG of
  //    the viewport's size beside the scene.
  move_pointer(kViewX1 - 10, kViewY1 - 10);
  app_key("F12");
  const fs::path first_shot = dir_ / "grid-shot-001.png";
  for (int i = 0; i < 120 && !fs::exists(first_shot); ++i) std::this_thread::sleep_for(500ms);
  const auto size = png_size(first_shot);
  ASSERT_TRUE(size) << "F12 wrote no picture\n" << app.stderr_text();
  EXPECT_EQ(size->second, 1000 - 40) << "the viewport's height (below the top bar)";
  EXPECT_GT(size->first, 1000);
  click_item("toggle.chinese");
  click_item("shot.save");
  const fs::path second_shot = dir_ / "grid-shot-002.png";
  for (int i = 0; i < 120 && !fs::exists(second_shot); ++i) std::this_thread::sleep_for(500ms);
  EXPECT_EQ(png_size(second_shot), size) << "the button wrote no picture";
}

}  // namespace
}  // namespace qorm::testing
