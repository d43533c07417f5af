// Tool setup: locating the installed tool, the setup thread's body with its
// log lines and error texts, and the UI-thread start and poll steps.
#include "sharp/sharp_setup.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/log.h"
#include "platform/process.h"
#include "sharp/sharp_settings.h"
#include "sharp/tool_layout.h"

namespace qorm {

namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// Runs one setup program and logs the command line for diagnosis.
Expected<ProcessOutput, std::string> run_logged(const Command& command) {
  auto logger = log::get("qorm::sharp");
  if (logger->should_log(spdlog::level::debug)) {
    std::string line = command.program.string();
    for (const auto& a : command.args) line += " " + a;
    logger->debug("running {}", line);
  }
  return run_process(command);
}

// The interpreter's venv command, trying each name of the platform in turn
// while the one before cannot be started. Reports the first start failure.
Expected<ProcessOutput, std::string> run_python_venv() {
  std::optional<std::string> first_error;
  for (std::string_view name : tool_layout::kPythonNames) {
    auto result = run_logged({fs::path(name), {"-m", "venv", tool_layout::venv_dir().string()}, {}});
    if (result) return result;
    if (!first_error) first_error = std::move(result).error();
  }
  return unexpected(std::move(*first_error));
}

}  // namespace

std::string locate_sharp_exe() {
  for (std::string_view candidate : {kSharpExeWindows, kSharpExePosix}) {
    if (path_exists(fs::path(candidate))) return std::string(candidate);
  }
  return std::string(kSharpBareName);
}

SetupState initial_setup_state(std::string_view sharp_exe) {
  return sharp_exe == kSharpBareName ? SetupState::not_installed() : SetupState::ready();
}

void append_log(SharedLog& log, std::string_view text) {
  std::lock_guard lock(log.mutex);
  log.text.append(text);
  log.text.push_back('\n');
}

std::optional<std::string> last_log_line(SharedLog& log) {
  std::string last;
  {
    std::lock_guard lock(log.mutex);
    if (log.text.empty()) return std::nullopt;
    std::string_view text = log.text;
    bool terminated = false;
    if (text.back() == '\n') {
      text.remove_suffix(1);
      terminated = true;
    }
    const size_t cut = text.rfind('\n');
    text = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (terminated && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    last.assign(text);
  }
  return last;
}

SetupResult run_setup(SharedLog& log) {
  // 1. Clone.
  if (path_exists(tool_layout::git_dir())) {
    append_log(log, "ml-sharp repo already exists, skipping clone.");
  } else {
    append_log(log, "git clone " + std::string(kSharpRepoUrl) + " ...");
    auto git = run_logged({"git", {"clone", std::string(kSharpRepoUrl), std::string(kSharpDir)}, {}});
    if (!git) return unexpected("git not found: " + git.error());
    if (!git->success()) {
      append_log(log, git->stderr_text);
      return unexpected("git clone failed: " + git->stderr_text);
    }
    append_log(log, "Clone complete.");
  }

  // 2. Virtual environment.
  if (path_exists(tool_layout::venv_dir())) {
    append_log(log, "venv already exists, skipping.");
  } else {
    append_log(log, "Creating Python virtual environment...");
    auto venv = run_python_venv();
    if (!venv) return unexpected("python not found: " + venv.error());
    if (!venv->success()) {
      append_log(log, venv->stderr_text);
      return unexpected("venv creation failed: " + venv->stderr_text);
    }
    append_log(log, "venv created.");
  }

  // 3. Install, every time.
  append_log(log, "Installing ml-sharp (pip install -e .) \u2014 this may take several minutes...");
  auto pip = run_logged({tool_layout::venv_pip(), {"install", "-e", "."}, fs::path(kSharpDir)});
  if (!pip) return unexpected("pip failed: " + pip.error());
  if (!pip->success()) {
    append_log(log, pip->stderr_text);
    return unexpected("pip install failed: " + pip->stderr_text);
  }
  if (!pip->stdout_text.empty()) append_log(log, pip->stdout_text);
  append_log(log, "ml-sharp installed successfully!");
  return std::monostate{};
}

void start_setup(MainApp& app) {
  app.setup_state = SetupState::installing("Starting...");
  {
    std::lock_guard lock(app.setup_log->mutex);
    app.setup_log->text.clear();
  }
  auto worker = Worker<SetupResult>::spawn([log = app.setup_log]() { return run_setup(*log); });
  if (!worker) {
    app.setup_thread.reset();
    app.setup_state = SetupState::failed(std::move(worker).error());
    return;
  }
  app.setup_thread = std::move(*worker);
}

void poll_setup(MainApp& app) {
  if (!app.setup_thread) return;
  if (!app.setup_thread->is_finished()) {
    app.setup_state = SetupState::installing(last_log_line(*app.setup_log).value_or("Working..."));
    return;
  }
  std::optional<SetupResult> result = app.setup_thread->join();
  app.setup_thread.reset();
  if (!result) {
    app.setup_state = SetupState::failed("Setup thread panicked");
  } else if (result->has_value()) {
    app.sharp_exe = locate_sharp_exe();
    app.setup_state = SetupState::ready();
  } else {
    app.setup_state = SetupState::failed(std::move(*result).error());
  }
}

}  // namespace qorm
