// Driving the real application window under X (Xvfb in the test command):
// starting `qorm` as a child process, screenshots of the X root window, and
// xdotool input. Coordinates are X root coordinates; the window is moved to
// the top-left corner, so they equal window points.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_image.h"

namespace qorm::testing {

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// A screenshot of the whole X screen.
struct Screen {
  platform::RgbaImage image;
  Rgb8 at(int x, int y) const;
  // Pixels of the rectangle [x0, x1) x [y0, y1) that differ from `c`.
  int count_not(Rgb8 c, int x0, int y0, int x1, int y1) const;
  // Pixels of the rectangle that are exactly `c`.
  int count(Rgb8 c, int x0, int y0, int x1, int y1) const { return (x1 - x0) * (y1 - y0) - count_not(c, x0, y0, x1, y1); }
  // Pixels of the rectangle within `tolerance` of `c` in every channel:
  // anti-aliased text has few pixels of exactly its colour.
  int count_near(Rgb8 c, int tolerance, int x0, int y0, int x1, int y1) const;
  // A copy of the rectangle's bytes, for equality checks.
  std::vector<std::uint8_t> crop(int x0, int y0, int x1, int y1) const;
};

// Runs a program to completion; returns its exit status (-1 if it could not
// run or was killed). Output goes to the test's own streams.
int run_program(const std::vector<std::string>& argv);

// Takes a screenshot with ImageMagick's `import`; none on failure. With
// `save_as` the PNG is also kept there.
std::optional<Screen> screenshot(const std::filesystem::path& save_as = {});

// Polls screenshots until `ready` holds or `timeout` passes; returns the
// last screenshot that satisfied it.
std::optional<Screen> wait_for_screen(const std::function<bool(const Screen&)>& ready,
                                      std::chrono::seconds timeout);

// xdotool helpers. click() leaves the pointer on the spot for a moment so
// that the application's next frames see the click where it happened.
void click(int x, int y, int button = 1);
void move_pointer(int x, int y);
void key(const std::string& keys);       // e.g. "Escape", "ctrl+l"
void type_text(const std::string& text);
// Gives the keyboard focus to the first visible window whose name matches
// (there is no window manager to do it); false when there is none.
bool focus_window(const std::string& name_regex);

// A child process with standard error captured in a file.
class AppProcess {
 public:
  // Starts `argv` with the environment of the test, changed by `set` (NAME=VALUE)
  // and without the variables named in `unset`.
  AppProcess(const std::vector<std::string>& argv, const std::vector<std::string>& set = {},
             const std::vector<std::string>& unset = {}, const std::filesystem::path& cwd = {});
  ~AppProcess();  // terminates a child that still runs
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the exit; the exit status, or none on timeout or a signal.
  std::optional<int> wait(std::chrono::seconds timeout);
  void terminate();
  std::string stderr_text() const;
  // User plus system CPU time the child has used so far, seconds.
  double cpu_seconds() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path err_path_;
};

// A rectangle in window points.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(const Rect& r) const { return r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1; }
  bool intersects(const Rect& r) const { return r.x0 < x1 && x0 < r.x1 && r.y0 < y1 && y0 < r.y1; }
};
std::ostream& operator<<(std::ostream& out, const Rect& r);

// The item rectangles the application wrote to its QORM_LAYOUT_DUMP file
// (name -> rectangle); empty when the file is missing.
std::map<std::string, Rect> read_layout(const std::filesystem::path& dump);

// Resizes the main window (the X server has no window manager to refuse).
void resize_main_window(int width, int height);

// Finds the main window (title starting "QORM") within `timeout` and moves it
// to the screen's top-left corner.
bool place_main_window(std::chrono::seconds timeout);

}  // namespace qorm::testing
