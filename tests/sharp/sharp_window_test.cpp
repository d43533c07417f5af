// The image-to-splat section in the real window under X: with an installed
// fake tool the panel shows the tool ready, and a prediction typed and
// started with the mouse and keyboard ends with the tool's scene on screen.
// Needs DISPLAY (the suite runs under xvfb-run), xdotool and ImageMagick.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "sandbox.h"
#include "window_close.h"

extern char** environ;

namespace qorm {
namespace {

namespace fs = std::filesystem;
using testing::Sandbox;

struct Rgb8 {
  int r, g, b;
};

// The application, started in the background and ended by SIGTERM.
class RunningApp {
 public:
  RunningApp(const fs::path& exe, const fs::path& cwd, const fs::path& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::string arg0 = exe.string();
    char* argv[] = {arg0.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~RunningApp() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;
  bool started() const { return pid_ > 0; }
  // True while the process has not ended.
  bool alive() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

std::string tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = run_process({program, args, {}});
  if (!r || !r->success()) return {};
  return r->stdout_text;
}

// One screenshot of the window, in window coordinates.
class Shot {
 public:
  Shot(int win_x, int win_y, int w, int h, const fs::path& scratch) : w_(w), h_(h) {
    const std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(win_x) + "+" +
                                 std::to_string(win_y);
    tool("/usr/bin/import", {"-silent", "-window", "root", "-crop", geometry, "+repage", "-depth", "8",
                             "rgb:" + scratch.string()});
    rgb_ = testing::read_file(scratch);
  }
  bool valid() const { return rgb_.size() == static_cast<size_t>(w_) * h_ * 3; }
  Rgb8 at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * w_ + x) * 3;
    return {static_cast<unsigned char>(rgb_[i]), static_cast<unsigned char>(rgb_[i + 1]),
            static_cast<unsigned char>(rgb_[i + 2])};
  }
  static bool near(Rgb8 a, Rgb8 b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
  }
  // Pixels in [x0,x1) x [y0,y1) for which `pred` holds.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb8)>& pred) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
  int count(int x0, int y0, int x1, int y1, Rgb8 c) const {
    return count(x0, y0, x1, y1, [c](Rgb8 p) { return near(p, c); });
  }
  // Pixels of text in colour `c` drawn on `ground`: anti-aliased text has few
  // pixels of exactly its colour, so a pixel counts when it lies at least
  // halfway from the ground towards `c`, on the line between the two.
  int count_text(int x0, int y0, int x1, int y1, Rgb8 c, Rgb8 ground = {30, 30, 42}) const {
    return count(x0, y0, x1, y1, [c, ground](Rgb8 p) {
      const int d[3] = {c.r - ground.r, c.g - ground.g, c.b - ground.b};
      const int q[3] = {p.r - ground.r, p.g - ground.g, p.b - ground.b};
      int k = 0;
      for (int i = 1; i < 3; ++i)
        if (std::abs(d[i]) > std::abs(d[k])) k = i;
      const double t = double(q[k]) / d[k];
      if (t < 0.5 || t > 1.05) return false;
      for (int i = 0; i < 3; ++i)
        if (std::abs(q[i] - t * d[i]) > 6) return false;
      return true;
    });
  }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  std::string rgb_;
};

// Rows [first, last] of the next run of `color` in column x from y0 down.
std::optional<std::pair<int, int>> run_in_column(const Shot& s, int x, int y0, Rgb8 color) {
  int y = y0;
  while (y < s.height() && !Shot::near(s.at(x, y), color)) ++y;
  if (y >= s.height()) return std::nullopt;
  const int first = y;
  while (y < s.height() && Shot::near(s.at(x, y), color)) ++y;
  return std::make_pair(first, y - 1);
}

constexpr Rgb8 kGreen{100, 200, 100};     // "ml-sharp: ready"
constexpr Rgb8 kOrange{255, 180, 80};     // "ml-sharp: not installed"
constexpr Rgb8 kYellow{255, 200, 80};     // installing notice; status while predicting
constexpr Rgb8 kSetupRed{255, 100, 100};  // setup failure
constexpr Rgb8 kFileName{130, 200, 130};  // the loaded file in the top bar
constexpr Rgb8 kViewportFill{13, 13, 20};
constexpr Rgb8 kHint{100, 100, 120};
constexpr Rgb8 kFieldFill{36, 54, 85};    // an empty text field on the side panel
constexpr Rgb8 kButtonFill{44, 78, 125};  // a button at rest on the side panel

// The running application's window: screenshots, clicks and typing.
class WindowSession {
 public:
  explicit WindowSession(Sandbox& box) : box_(box), log_(box.data() / "qorm.log"), app_(QORM_EXE, box.work(), log_) {}

  // Waits for the window and reads its place on the screen.
  bool open() {
    if (!app_.started()) return false;
    std::istringstream ids(tool("/usr/bin/timeout", {"60", "/usr/bin/xdotool", "search", "--sync", "--onlyvisible",
                                                     "--name", "Harlune Image to Gauss"}));
    std::string id;
    if (!(ids >> id)) return false;
    id_ = std::stoul(id);
    std::istringstream geo(tool("/usr/bin/xdotool", {"getwindowgeometry", "--shell", id}));
    for (std::string line; std::getline(geo, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = line.substr(0, eq);
      const int v = std::atoi(line.c_str() + eq + 1);
      if (k == "X") x_ = v;
      if (k == "Y") y_ = v;
      if (k == "WIDTH") w_ = v;
      if (k == "HEIGHT") h_ = v;
    }
    return w_ > 600 && h_ > 400;
  }
  std::string log() const { return testing::read_file(log_); }
  bool alive() const { return app_.alive(); }
  // Asks the window to close, as a window manager's close button does.
  void close() const { testing::request_window_close(id_); }
  Shot shot() const { return Shot(x_, y_, w_, h_, box_.data() / "shot.rgb"); }
  void click(int cx, int cy) const {
    tool("/usr/bin/xdotool", {"mousemove", "--sync", std::to_string(x_ + cx), std::to_string(y_ + cy), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  void type(const std::string& text) const { tool("/usr/bin/xdotool", {"type", "--delay", "30", text}); }
  // Takes screenshots until `ok` holds; false after 120 s or when the
  // application has ended.
  bool wait_for(const std::function<bool(const Shot&)>& ok) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && app_.alive()) {
      Shot s = shot();
      if (s.valid() && ok(s)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

 private:
  Sandbox& box_;
  fs::path log_;
  RunningApp app_;
  unsigned long id_ = 0;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// The lowest row in the side panel's upper part holding `color`, or -1.
int last_row_with(const Shot& s, Rgb8 color) {
  int last = -1;
  for (int yy = 40; yy < 450; ++yy)
    if (s.count_text(0, yy, 300, yy + 1, color) > 0) last = yy;
  return last;
}

// The centre of the first button below row y0 in the side panel.
std::optional<std::pair<int, int>> button_below(const Shot& s, int y0) {
  int top = -1, bottom = -1, left = -1;
  for (int yy = y0 + 1; yy < s.height() && bottom < 0; ++yy) {
    const bool filled = s.count(0, yy, 260, yy + 1, kButtonFill) > 20;
    if (filled && top < 0) top = yy;
    if (!filled && top >= 0) bottom = yy - 1;
  }
  if (top < 0 || bottom < 0) return std::nullopt;
  for (int xx = 0; xx < 260 && left < 0; ++xx)
    if (Shot::near(s.at(xx, (top + bottom) / 2), kButtonFill)) left = xx;
  return std::make_pair(left + 8, (top + bottom) / 2);
}

TEST(SharpWindow, ReadyToolRunsAPredictionAndShowsItsScene) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Sandbox box;
  const fs::path scene = box.data() / "scene.ply";
  ASSERT_TRUE(run_process({DEMO_SCENE_EXE, {scene.string()}, {}}).has_value());
  ASSERT_TRUE(fs::exists(scene));
  const fs::path go = box.data() / "go";
  const fs::path out = box.root() / "out";
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/sharp",
                  {"", "", 0,
                   "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done; mkdir -p \"$5\" && : > \"$5/notes.PLY\" "
                   "&& cp '" + scene.string() + "' \"$5/result.ply\""});

  WindowSession win(box);
  ASSERT_TRUE(win.open()) << win.log();

  // The panel says the tool is ready and offers the prediction controls.
  ASSERT_TRUE(win.wait_for([](const Shot& s) { return s.count_text(0, 40, 300, 400, kGreen) > 20; })) << win.log();
  const Shot first = win.shot();
  EXPECT_EQ(first.count_text(0, 40, 300, 400, kOrange), 0);
  const auto input_field = run_in_column(first, 150, last_row_with(first, kGreen) + 1, kFieldFill);
  ASSERT_TRUE(input_field);
  const auto output_field = run_in_column(first, 150, input_field->second + 1, kFieldFill);
  ASSERT_TRUE(output_field);
  const auto run_button = button_below(first, output_field->second);
  ASSERT_TRUE(run_button);

  // Type the input and output, then start the run.
  win.click(150, (input_field->first + input_field->second) / 2);
  win.type("photo 1.jpg");
  win.click(150, (output_field->first + output_field->second) / 2);
  win.type(out.string());
  win.click(run_button->first, run_button->second);

  // While the tool runs the window keeps drawing: the status turns yellow.
  EXPECT_TRUE(win.wait_for(
      [](const Shot& s) { return s.count_text(0, s.height() - 60, 300, s.height(), kYellow) > 20; }))
      << win.log();
  testing::write_file(go, "");

  // The tool's scene is loaded: its name in the top bar, splats in the view.
  const bool loaded = win.wait_for([](const Shot& s) {
    const bool name_shown = s.count_text(s.width() / 2, 0, s.width(), 36, kFileName, {25, 25, 35}) > 10;
    const int drawn = s.count(300, 60, s.width() - 20, s.height() - 20, [](Rgb8 p) {
      return !Shot::near(p, kViewportFill, 2) && !Shot::near(p, kHint, 40);
    });
    return name_shown && drawn > 5000;
  });
  EXPECT_TRUE(loaded) << win.log();
  EXPECT_NE(win.log().find("Viewer created"), std::string::npos) << win.log();

  const auto calls = box.calls("sharp");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"predict", "-i", (box.work() / "photo 1.jpg").string(), "-o", out.string()}));
  EXPECT_EQ(calls[0].cwd, (box.work() / "ml-sharp").string());
}

// The left end of the first button fill in row y right of x0, or -1.
int button_right_of(const Shot& s, int x0, int y) {
  for (int x = x0; x < 300; ++x)
    if (Shot::near(s.at(x, y), kButtonFill)) return x;
  return -1;
}

TEST(SharpWindow, CancelEndsARunningToolAndClosingTheWindowEndsTheNext) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Sandbox box;
  const fs::path pid_file = box.data() / "tool.pid", child_file = box.data() / "child.pid";
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/sharp",
                  {"", "", 0,
                   "sleep 300 & echo $! > '" + child_file.string() + "'; echo $$ > '" + pid_file.string() +
                       "'; while :; do sleep 1; done"});
  // The pointer starts away from where the window opens.
  tool("/usr/bin/xdotool", {"mousemove", "--sync", "1590", "990"});
  WindowSession win(box);
  ASSERT_TRUE(win.open()) << win.log();
  ASSERT_TRUE(win.wait_for([](const Shot& s) { return s.count_text(0, 40, 300, 400, kGreen) > 20; })) << win.log();
  const Shot first = win.shot();
  const auto input_field = run_in_column(first, 150, last_row_with(first, kGreen) + 1, kFieldFill);
  ASSERT_TRUE(input_field);
  const auto output_field = run_in_column(first, 150, input_field->second + 1, kFieldFill);
  ASSERT_TRUE(output_field);
  const auto run_button = button_below(first, output_field->second);
  ASSERT_TRUE(run_button);
  win.click(150, (input_field->first + input_field->second) / 2);
  win.type("in.jpg");
  win.click(150, (output_field->first + output_field->second) / 2);
  win.type("out");

  // Starts a run: a click that reaches the window between two slow frames
  // may be missed, so it is repeated until the tool has started.
  const auto start_run = [&] {
    for (int attempt = 0; attempt < 5 && !fs::exists(pid_file); ++attempt) {
      win.click(run_button->first, run_button->second);
      for (int i = 0; i < 300 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };

  // A run, cancelled with the button beside the busy run button.
  start_run();
  const int tool = testing::wait_for_pid(pid_file);
  const int child = testing::wait_for_pid(child_file);
  ASSERT_GT(tool, 0) << win.log();
  int cancel_x = -1;
  ASSERT_TRUE(win.wait_for([&](const Shot& s) {
    cancel_x = button_right_of(s, run_button->first + 40, run_button->second);
    return cancel_x > 0;
  })) << win.log();
  const auto ended = [](int pid) { return testing::process_ends(pid); };
  for (int attempt = 0; attempt < 5 && testing::process_alive(tool); ++attempt) {
    win.click(cancel_x + 8, run_button->second);
    for (int i = 0; i < 300 && testing::process_alive(tool); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended(tool));
  EXPECT_TRUE(ended(child));
  // The run button is back: the prediction has ended (the pointer leaves it,
  // so it is not drawn hovered).
  qorm::tool("/usr/bin/xdotool", {"mousemove", "--sync", "1590", "990"});
  EXPECT_TRUE(win.wait_for([&](const Shot& s) {
    // Its fill around the label (the point itself may fall on a glyph).
    return s.count(run_button->first - 8, run_button->second, run_button->first + 52, run_button->second + 1,
                   kButtonFill) > 10;
  }))
      << win.log();

  // Another run, then the window is closed while it runs.
  fs::remove(pid_file);
  fs::remove(child_file);
  start_run();
  const int tool2 = testing::wait_for_pid(pid_file);
  const int child2 = testing::wait_for_pid(child_file);
  ASSERT_GT(tool2, 0) << win.log();
  win.close();
  for (int i = 0; i < 1000 && win.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(win.alive()) << win.log();
  EXPECT_TRUE(ended(tool2));
  EXPECT_TRUE(ended(child2));
  EXPECT_EQ(box.calls("sharp").size(), 2u);
}

TEST(SharpWindow, SetupShowsProgressFailureAndRetryUntilReady) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Sandbox box;
  const fs::path stage = box.data() / "stage";
  const fs::path go = box.data() / "go", fail = box.data() / "fail";
  box.add_tool_at(stage / "sharp", {});
  // pip waits for a go-ahead, fails once when asked to, then installs.
  box.add_tool_at(stage / "pip",
                  {"Successfully installed sharp\n", "", 0,
                   "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done; if [ -e '" + fail.string() +
                       "' ]; then rm '" + fail.string() + "'; echo 'ERROR: simulated failure' >&2; exit 1; fi; cp '" +
                       (stage / "sharp").string() + "' .venv/bin/sharp"});
  box.add_tool("git", {"", "", 0, "mkdir -p \"$3/.git\""});
  box.add_tool("python", {"", "", 0, "mkdir -p \"$3/bin\" && cp '" + (stage / "pip").string() + "' \"$3/bin/pip\""});
  testing::write_file(fail, "");

  WindowSession win(box);
  ASSERT_TRUE(win.open()) << win.log();
  const auto red = [](const Shot& s) { return s.count_text(0, 40, 300, 450, kSetupRed) > 20; };
  const auto yellow = [](const Shot& s) { return s.count_text(0, 40, 300, 450, kYellow) > 20; };

  // Not installed: the orange notice and the setup button.
  ASSERT_TRUE(win.wait_for([](const Shot& s) { return s.count_text(0, 40, 300, 450, kOrange) > 20; })) << win.log();
  Shot s = win.shot();
  EXPECT_EQ(s.count_text(0, 40, 300, 450, kGreen), 0);
  const auto setup_button = button_below(s, last_row_with(s, kOrange));
  ASSERT_TRUE(setup_button);
  win.click(setup_button->first, setup_button->second);

  // Installing: the yellow notice while pip waits; then the failure in red.
  EXPECT_TRUE(win.wait_for(yellow)) << win.log();
  testing::write_file(go, "");
  ASSERT_TRUE(win.wait_for(red)) << win.log();
  s = win.shot();
  EXPECT_EQ(s.count_text(0, 40, 300, 450, kYellow), 0);
  const auto retry_button = button_below(s, last_row_with(s, kSetupRed));
  ASSERT_TRUE(retry_button);

  fs::remove(go);
  win.click(retry_button->first, retry_button->second);
  EXPECT_TRUE(win.wait_for([&](const Shot& shot) { return yellow(shot) && !red(shot); })) << win.log();
  testing::write_file(go, "");
  EXPECT_TRUE(win.wait_for([](const Shot& shot) { return shot.count_text(0, 40, 300, 450, kGreen) > 20; })) << win.log();

  EXPECT_EQ(box.calls("git").size(), 1u);
  EXPECT_EQ(box.calls("python").size(), 1u);
  EXPECT_EQ(box.calls("pip").size(), 2u);
}

}  // namespace
}  // namespace qorm
