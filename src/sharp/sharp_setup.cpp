// Tool setup: locating the installed tool, and the setup thread's body with
// its log lines and error texts.
#include "sharp/sharp_setup.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/log.h"
#include "platform/process.h"
#include "platform/path_text.h"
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
Expected<ProcessOutput, std::string> run_logged(const Command& command, ProcessStop* stop) {
  auto logger = log::get("qorm::sharp");
  if (logger->should_log(spdlog::level::debug)) {
    std::string line = path_to_utf8(command.program);
    for (const auto& a : command.args) line += " " + a;
    logger->debug("running {}", line);
  }
  return run_process(command, stop);
}

// What a failed program said: its standard error, after the name of the
// signal that ended it, if one did.
std::string failure_output(const ProcessOutput& output) {
  if (output.exit_code) return output.stderr_text;
  const std::string& err = output.stderr_text;
  return signal_text(output.signal) + (err.empty() ? "" : "\n" + err);
}

bool stopped(const ProcessStop* stop) { return stop && stop->requested(); }

const std::string kCancelled = "Cancelled";

// The interpreter's venv command, trying each name of the platform in turn
// while the one before cannot be started. Reports the first start failure.
Expected<ProcessOutput, std::string> run_python_venv(ProcessStop* stop) {
  std::optional<std::string> first_error;
  for (std::string_view name : tool_layout::kPythonNames) {
    auto result = run_logged({fs::path(name), {"-m", "venv", path_to_utf8(tool_layout::venv_dir())}, {}}, stop);
    if (result || stopped(stop)) return result;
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

std::string missing_sharp_exe_text() {
  return "pip installed no sharp executable: neither " + std::string(kSharpExeWindows) + " nor " +
         std::string(kSharpExePosix) + " exists";
}

SetupResult run_setup(SharedLog& log, ProcessStop* stop) {
  // 1. Clone.
  if (path_exists(tool_layout::git_dir())) {
    append_log(log, "ml-sharp repo already exists, skipping clone.");
  } else {
    append_log(log, "git clone " + std::string(kSharpRepoUrl) + " ...");
    auto git = run_logged({"git", {"clone", std::string(kSharpRepoUrl), std::string(kSharpDir)}, {}}, stop);
    if (stopped(stop)) return unexpected(kCancelled);
    if (!git) return unexpected("git not found: " + git.error());
    if (!git->success()) {
      append_log(log, failure_output(*git));
      return unexpected("git clone failed: " + failure_output(*git));
    }
    append_log(log, "Clone complete.");
  }

  // 2. Virtual environment.
  if (path_exists(tool_layout::venv_dir())) {
    append_log(log, "venv already exists, skipping.");
  } else {
    append_log(log, "Creating Python virtual environment...");
    auto venv = run_python_venv(stop);
    if (stopped(stop)) return unexpected(kCancelled);
    if (!venv) return unexpected("python not found: " + venv.error());
    if (!venv->success()) {
      append_log(log, failure_output(*venv));
      return unexpected("venv creation failed: " + failure_output(*venv));
    }
    append_log(log, "venv created.");
  }

  // 3. Install, every time.
  append_log(log, "Installing ml-sharp (pip install -e .) \u2014 this may take several minutes...");
  auto pip = run_logged({tool_layout::venv_pip(), {"install", "-e", "."}, fs::path(kSharpDir)}, stop);
  if (stopped(stop)) return unexpected(kCancelled);
  if (!pip) return unexpected("pip failed: " + pip.error());
  if (!pip->success()) {
    append_log(log, failure_output(*pip));
    return unexpected("pip install failed: " + failure_output(*pip));
  }
  if (!pip->stdout_text.empty()) append_log(log, pip->stdout_text);
  // Ready means the tool can be run: pip may succeed without installing it.
  if (locate_sharp_exe() == kSharpBareName) return unexpected(missing_sharp_exe_text());
  append_log(log, "ml-sharp installed successfully!");
  return std::monostate{};
}

}  // namespace qorm
