// Ending the tool's runs at close.
#include "sharp/tool_runs.h"

#include <chrono>
#include <thread>

namespace qorm {

namespace {

template <class R>
bool running(const std::optional<Worker<R>>& worker) {
  return worker && !worker->is_finished();
}

}  // namespace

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
