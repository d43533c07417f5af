// Blocking waits on WebGPU callbacks.
#include "platform/webgpu/sync.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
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

bool wait_future(WGPUInstance instance, WGPUFuture future, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  WGPUFutureWaitInfo wait{future, 0};
  if (instance_waits_with_timeout()) {
    // One sleep in the library until the GPU signals; slices of at most a
    // second keep the deadline honest if a wake-up is missed.
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      const std::uint64_t slice = static_cast<std::uint64_t>(std::min<std::int64_t>(left.count(), 1'000'000'000));
      const WGPUWaitStatus status = wgpuInstanceWaitAny(instance, 1, &wait, slice);
      if (status == WGPUWaitStatus_Success && wait.completed) return true;
      if (status == WGPUWaitStatus_Error) return false;
    }
  }
  // Without timed waits: ask without waiting, sleep a little in between.
  for (;;) {
    const WGPUWaitStatus status = wgpuInstanceWaitAny(instance, 1, &wait, 0);
    if (status == WGPUWaitStatus_Success && wait.completed) return true;
    if (status == WGPUWaitStatus_Error) return false;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

WGPUFuture submitted_work_future(const GpuContext& ctx) {
  WGPUQueueWorkDoneCallbackInfo info{};
  info.mode = WGPUCallbackMode_WaitAnyOnly;
  info.callback = [](WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {};
  return wgpuQueueOnSubmittedWorkDone(ctx.queue.get(), info);
}

bool wait_idle(const GpuContext& ctx, int timeout_ms) {
  struct State {
    WGPUQueueWorkDoneStatus status = WGPUQueueWorkDoneStatus_Error;
    std::string message;
  };
  // On a timeout the callback may still run in a later wait, so its state
  // is then left allocated rather than freed under it.
  auto* state = new State;
  WGPUQueueWorkDoneCallbackInfo info{};
  info.mode = WGPUCallbackMode_WaitAnyOnly;
  info.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView message, void* user, void*) {
    auto* s = static_cast<State*>(user);
    s->status = status;
    s->message = to_string(message);
  };
  info.userdata1 = state;
  const WGPUFuture future = wgpuQueueOnSubmittedWorkDone(ctx.queue.get(), info);
  if (!wait_future(ctx.instance.get(), future, timeout_ms)) {
    log::get("brisa")->error("Timed out waiting for the GPU");
    return false;
  }
  const bool ok = state->status == WGPUQueueWorkDoneStatus_Success;
  if (!ok) log::get("brisa")->error("Waiting for the GPU failed: {}", state->message);
  delete state;
  return ok;
}

}  // namespace qorm::gpu
