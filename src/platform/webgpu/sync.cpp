// Blocking waits on WebGPU callbacks.
#include "platform/webgpu/sync.h"

#include <chrono>
#include <thread>

#include "platform/log.h"
#include "platform/webgpu/strings.h"

namespace qorm::gpu {

bool process_events_until(WGPUInstance instance, const std::atomic<bool>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Spin briefly for short waits, then sleep so the software rasteriser's
  // threads keep the cores.
  for (int round = 0; !done.load(); ++round) {
    wgpuInstanceProcessEvents(instance);
    if (done.load()) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (round < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool wait_idle(const GpuContext& ctx, int timeout_ms) {
  struct State {
    std::atomic<bool> done{false};
    WGPUQueueWorkDoneStatus status = WGPUQueueWorkDoneStatus_Error;
  };
  // On a timeout the callback may still run later, so its state is then
  // left allocated rather than freed under it.
  auto* state = new State;
  WGPUQueueWorkDoneCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView message, void* user, void*) {
    auto* s = static_cast<State*>(user);
    s->status = status;
    if (status != WGPUQueueWorkDoneStatus_Success)
      log::get("brisa")->error("Waiting for the GPU failed: {}", to_string(message));
    s->done.store(true);
  };
  info.userdata1 = state;
  wgpuQueueOnSubmittedWorkDone(ctx.queue.get(), info);
  if (!process_events_until(ctx.instance.get(), state->done, timeout_ms)) {
    log::get("brisa")->error("Timed out waiting for the GPU");
    return false;
  }
  const bool ok = state->status == WGPUQueueWorkDoneStatus_Success;
  delete state;
  return ok;
}

}  // namespace qorm::gpu
