// Child processes, screenshots and xdotool input for the window tests.
#include "window_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace qorm::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<char*> c_args(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

fs::path temp_file(const std::string& stem) {
  static int counter = 0;
  return fs::temp_directory_path() /
         (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
}

std::optional<int> decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace

Rgb8 Screen::at(int x, int y) const {
  const std::size_t i = (std::size_t(y) * image.width + std::size_t(x)) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

int Screen::count_not(Rgb8 c, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!(at(x, y) == c)) ++n;
  return n;
}

int Screen::count_near(Rgb8 c, int tolerance, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb8 p = at(x, y);
      n += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
    }
  return n;
}

std::vector<std::uint8_t> Screen::crop(int x0, int y0, int x1, int y1) const {
  std::vector<std::uint8_t> out;
  for (int y = y0; y < y1; ++y) {
    const auto* row = image.pixels.data() + (std::size_t(y) * image.width + std::size_t(x0)) * 4;
    out.insert(out.end(), row, row + std::size_t(x1 - x0) * 4);
  }
  return out;
}

int run_program(const std::vector<std::string>& argv) {
  auto args = c_args(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return decode_status(status).value_or(-1);
}

std::optional<Screen> screenshot(const fs::path& save_as) {
  const fs::path path = save_as.empty() ? temp_file("qorm_shot").replace_extension(".png") : save_as;
  if (run_program({"import", "-window", "root", "png:" + path.string()}) != 0) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (save_as.empty()) fs::remove(path);
  auto image = platform::decode_image_rgba(bytes);
  if (!image) return std::nullopt;
  return Screen{std::move(*image)};
}

std::optional<Screen> wait_for_screen(const std::function<bool(const Screen&)>& ready,
                                      std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (auto shot = screenshot(); shot && ready(*shot)) return shot;
    std::this_thread::sleep_for(250ms);
  }
  return std::nullopt;
}

void click(int x, int y, int button) {
  run_program({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(300ms);
  run_program({"xdotool", "click", std::to_string(button)});
  // ImGui reads the pointer position once per frame: the pointer stays put
  // until a few (slow, software-rendered) frames have seen the click there.
  std::this_thread::sleep_for(2500ms);
}

void move_pointer(int x, int y) { run_program({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}); }

void key(const std::string& keys) { run_program({"xdotool", "key", keys}); }

bool focus_window(const std::string& name_regex) {
  return run_program({"xdotool", "search", "--onlyvisible", "--name", name_regex, "windowfocus", "--sync", "%1"}) == 0;
}

void type_text(const std::string& text) { run_program({"xdotool", "type", "--delay", "20", text}); }

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "[" << r.x0 << ", " << r.y0 << " - " << r.x1 << ", " << r.y1 << "]";
}

std::map<std::string, Rect> read_layout(const fs::path& dump) {
  std::map<std::string, Rect> rects;
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);) {
    // The name may hold blanks (slider labels): the last four fields are numbers.
    std::size_t end = line.size();
    float v[4] = {};
    bool ok = true;
    for (int k = 3; k >= 0 && ok; --k) {
      const std::size_t blank = line.rfind(' ', end - 1);
      ok = blank != std::string::npos;
      if (ok) v[k] = std::stof(line.substr(blank + 1, end - blank - 1));
      end = blank;
    }
    if (ok) rects[line.substr(0, end)] = Rect{v[0], v[1], v[2], v[3]};
  }
  return rects;
}

void resize_main_window(int width, int height) {
  run_program({"xdotool", "search", "--name", "^QORM", "windowsize", "%@", std::to_string(width),
               std::to_string(height)});
}

bool place_main_window(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (run_program({"xdotool", "search", "--name", "^QORM", "windowmove", "%@", "0", "0"}) == 0) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

AppProcess::AppProcess(const std::vector<std::string>& argv, const std::vector<std::string>& set,
                       const std::vector<std::string>& unset, const fs::path& cwd) {
  err_path_ = temp_file("qorm_stderr");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : unset) drop = drop || name == u;
    for (const auto& s : set) drop = drop || name == s.substr(0, s.find('='));
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  auto args = c_args(argv);
  auto envp = c_args(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

AppProcess::~AppProcess() {
  terminate();
  std::error_code ec;
  fs::remove(err_path_, ec);
}

bool AppProcess::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

std::optional<int> AppProcess::wait(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  if (!status_) return std::nullopt;
  return decode_status(*status_);
}

void AppProcess::terminate() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (!wait(10s) && running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
  }
}

std::string AppProcess::stderr_text() const {
  std::ifstream in(err_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double AppProcess::cpu_seconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::stod(f);  // utime, stime
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace qorm::testing
