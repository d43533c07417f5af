// Prediction run: the tool's command line, its result texts and the pick of
// the scene file it wrote.
#include "sharp/sharp_predict.h"

#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/log.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "sharp/sharp_settings.h"

namespace qorm {

namespace fs = std::filesystem;

namespace {

bool is_ply_name(const fs::path& path) { return path.extension() == ".ply"; }  // ".ply" alone has none

// What tells a rewritten file from the one there before: its size and
// modification time (to the file system's resolution).
using FileStamp = std::tuple<std::uintmax_t, fs::file_time_type::rep>;

std::optional<FileStamp> stamp(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return FileStamp{size, time.time_since_epoch().count()};
}

// The ".ply" entries of `folder` with their stamps (none if it cannot be listed).
std::map<fs::path, std::optional<FileStamp>> ply_stamps(const fs::path& folder) {
  std::map<fs::path, std::optional<FileStamp>> stamps;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return stamps;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_ply_name(it->path())) stamps.emplace(it->path().filename(), stamp(it->path()));
  }
  return stamps;
}

// The first ".ply" entry of `folder`, in listing order, that is not in
// `before` with the same stamp: a file the run created or rewrote.
std::optional<fs::path> first_new_ply_entry(const fs::path& folder,
                                            const std::map<fs::path, std::optional<FileStamp>>& before) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& path = it->path();
    if (!is_ply_name(path)) continue;
    auto old = before.find(path.filename());
    if (old == before.end() || old->second != stamp(path)) return path;
  }
  return std::nullopt;
}

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path_from_utf8(path), ec);
  return ec ? path : path_to_utf8(abs);
}

}  // namespace

PredictResult run_predict(std::string exe, std::string input, std::string output, ProcessStop* stop) {
  // The tool runs inside "ml-sharp": relative paths are ours, not its.
  input = absolute_text(input);
  output = absolute_text(output);
  const auto before = ply_stamps(path_from_utf8(output));
  Command command{path_from_utf8(exe), {"predict", "-i", input, "-o", output}, fs::path(kSharpDir)};
  log::get("qorm::sharp")->debug("running {} predict -i {} -o {}", exe, input, output);
  auto run = run_process(command, stop);
  if (stop && stop->requested()) return unexpected(std::string("Cancelled"));
  if (!run) return unexpected("Failed: " + run.error());
  if (!run->exit_code) {
    const std::string& err = run->stderr_text;
    return unexpected("Failed: " + signal_text(run->signal) + (err.empty() ? "" : "\n" + err));
  }
  if (!run->success()) return unexpected("Failed:\n" + run->stderr_text);
  auto scene = first_new_ply_entry(path_from_utf8(output), before);
  if (!scene) {
    std::error_code ec;
    if (!fs::is_directory(path_from_utf8(output), ec)) {
      return unexpected("Failed: the tool wrote no .ply file: the folder " + output + " does not exist");
    }
    return unexpected("Failed: the tool wrote no .ply file in " + output);
  }
  return PredictOutput{output, std::move(*scene)};
}

std::optional<fs::path> first_ply_entry(const fs::path& folder) { return first_new_ply_entry(folder, {}); }

}  // namespace qorm
