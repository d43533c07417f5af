// Prediction run: the tool's command line, its result texts and the pick of
// the scene file it wrote.
#include "sharp/sharp_predict.h"

#include <system_error>
#include <utility>

#include "app/text_table.h"
#include "platform/log.h"
#include "platform/process.h"
#include "sharp/sharp_settings.h"

namespace qorm {

namespace fs = std::filesystem;

PredictResult run_predict(std::string exe, std::string input, std::string output) {
  Command command{fs::path(exe), {"predict", "-i", std::move(input), "-o", output}, fs::path(kSharpDir)};
  log::get("qorm::sharp")->debug("running {} predict -i {} -o {}", exe, command.args[2], output);
  auto run = run_process(command);
  if (!run) return unexpected("Failed: " + run.error());
  if (!run->success()) return unexpected("Failed:\n" + run->stderr_text);
  return output;
}

void start_predict(MainApp& app) {
  const TextTable& texts = text_table(app.language);
  if (app.input_path.empty() || app.output_dir.empty()) {
    app.status = texts.select_input_first.str();
    return;
  }
  auto worker = Worker<PredictResult>::spawn(
      [exe = app.sharp_exe, input = app.input_path, output = app.output_dir]() {
        return run_predict(exe, input, output);
      });
  if (!worker) {
    app.predict_thread.reset();
    app.predicting = false;
    app.status = std::move(worker).error();
    return;
  }
  app.predicting = true;
  app.status = texts.running_predict.str();
  app.predict_thread = std::move(*worker);
}

std::optional<fs::path> first_ply_entry(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& path = it->path();
    // std::filesystem gives ".ply" itself no extension, as wanted.
    if (path.extension() == ".ply") return path;
  }
  return std::nullopt;
}

void poll_predict(MainApp& app) {
  if (!app.predict_thread || !app.predict_thread->is_finished()) return;
  Worker<PredictResult> worker = std::move(*app.predict_thread);
  app.predict_thread.reset();
  app.predicting = false;
  std::optional<PredictResult> result = worker.join();
  if (!result) {
    app.status = "Thread panicked";
    return;
  }
  if (!result->has_value()) {
    app.status = std::move(*result).error();
    return;
  }
  const std::string& folder = result->value();
  app.status = text_table(app.language).done_output.str() + " " + folder;
  if (auto ply = first_ply_entry(fs::path(folder))) app.pending_load = std::move(*ply);
}

}  // namespace qorm
