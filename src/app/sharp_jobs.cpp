// The side panel's tool runs: start, cancel and poll of the setup and
// prediction threads, and ending them at close.
#include "app/sharp_jobs.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "sharp/sharp_predict.h"
#include "sharp/sharp_settings.h"
#include "sharp/sharp_setup.h"

namespace qorm {

namespace {

template <class R>
bool running(const std::optional<Worker<R>>& worker) {
  return worker && !worker->is_finished();
}

}  // namespace

SetupState initial_setup_state(std::string_view sharp_exe) {
  return sharp_exe == kSharpBareName ? SetupState::not_installed() : SetupState::ready();
}

void start_setup(MainApp& app) {
  app.setup_state = SetupState::installing("Starting...");
  {
    std::lock_guard lock(app.setup_log->mutex);
    app.setup_log->text.clear();
  }
  auto stop = std::make_shared<ProcessStop>();
  auto worker = Worker<SetupResult>::spawn([log = app.setup_log, stop]() { return run_setup(*log, stop.get()); });
  if (!worker) {
    app.setup_thread.reset();
    app.setup_stop.reset();
    app.setup_state = SetupState::failed(std::move(worker).error());
    return;
  }
  app.setup_thread = std::move(*worker);
  app.setup_stop = std::move(stop);
}

void cancel_setup(MainApp& app) {
  if (app.setup_thread && app.setup_stop) app.setup_stop->request();
}

void poll_setup(MainApp& app) {
  if (!app.setup_thread) return;
  if (!app.setup_thread->is_finished()) {
    app.setup_state = SetupState::installing(last_log_line(*app.setup_log).value_or("Working..."));
    return;
  }
  std::optional<SetupResult> result = app.setup_thread->join();
  app.setup_thread.reset();
  app.setup_stop.reset();
  if (!result) {
    app.setup_state = SetupState::failed("Setup thread panicked");
  } else if (result->has_value()) {
    app.sharp_exe = locate_sharp_exe();
    app.setup_state =
        app.sharp_exe == kSharpBareName ? SetupState::failed(missing_sharp_exe_text()) : SetupState::ready();
  } else {
    app.setup_state = SetupState::failed(std::move(*result).error());
  }
}

void start_predict(MainApp& app) {
  const TextTable& texts = text_table(app.language);
  if (app.input_path.empty() || app.output_dir.empty()) {
    app.status = Status::error(texts.select_input_first.str());
    return;
  }
  auto stop = std::make_shared<ProcessStop>();
  auto worker = Worker<PredictResult>::spawn(
      [exe = app.sharp_exe, input = app.input_path, output = app.output_dir, stop]() {
        return run_predict(exe, input, output, stop.get());
      });
  if (!worker) {
    app.predict_thread.reset();
    app.predict_stop.reset();
    app.status = Status::error(std::move(worker).error());
    return;
  }
  app.status = Status::info(texts.running_predict.str());
  app.predict_thread = std::move(*worker);
  app.predict_stop = std::move(stop);
}

void cancel_predict(MainApp& app) {
  if (predicting(app) && app.predict_stop) app.predict_stop->request();
}

void poll_predict(MainApp& app) {
  if (!app.predict_thread || !app.predict_thread->is_finished()) return;
  Worker<PredictResult> worker = std::move(*app.predict_thread);
  app.predict_thread.reset();
  app.predict_stop.reset();
  std::optional<PredictResult> result = worker.join();
  if (!result) {
    app.status = Status::error("Thread panicked");
    return;
  }
  if (!result->has_value()) {
    app.status = Status::error(std::move(*result).error());
    return;
  }
  PredictOutput& output = result->value();
  app.status = Status::info(text_table(app.language).done_output.str() + " " + output.folder);
  app.pending_load = std::move(output.scene);
}

void end_tool_runs(MainApp& app) {
  using Clock = std::chrono::steady_clock;
  const bool setup = running(app.setup_thread) && app.setup_stop;
  const bool predict = running(app.predict_thread) && app.predict_stop;
  if (!setup && !predict) return;
  if (setup) app.setup_stop->request();
  if (predict) app.predict_stop->request();

  // The runners end the groups themselves (SIGKILL after the grace); this
  // waits for them, and kills directly should a runner not get to it.
  auto wait_until = [&](Clock::time_point deadline) {
    while ((running(app.setup_thread) || running(app.predict_thread)) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  wait_until(Clock::now() + ProcessStop::kStopGrace + std::chrono::milliseconds(500));
  if (running(app.setup_thread) && app.setup_stop) app.setup_stop->kill_now();
  if (running(app.predict_thread) && app.predict_stop) app.predict_stop->kill_now();
  wait_until(Clock::now() + std::chrono::milliseconds(500));
}

}  // namespace qorm
