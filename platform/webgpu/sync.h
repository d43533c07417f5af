// Blocking waits on WebGPU's asynchronous calls.
//
// Two kinds of callback:
// - WGPUCallbackMode_AllowProcessEvents: runs inside wgpuInstanceProcessEvents;
//   process_events_until polls that (adapter and device requests).
// - WGPUCallbackMode_WaitAnyOnly: runs inside wgpuInstanceWaitAny; wait_future
//   sleeps there until the GPU signals, so a waiting thread costs no CPU
//   (queue completion in wait_idle, buffer mapping in readback.h).
#pragma once
#include <atomic>

#include "platform/webgpu/context.h"

namespace qorm::gpu {

// Processes the instance's events until `done` is true. Returns false if it
// was still false after `timeout_ms` (the GPU hung or the callback was lost).
bool process_events_until(WGPUInstance instance, const std::atomic<bool>& done,
                          int timeout_ms = 120000);

// Waits until `future` has completed and its WaitAnyOnly callback has run,
// at most `timeout_ms`. Sleeps inside wgpuInstanceWaitAny when the instance
// allows waits with a timeout (create_instance asks for that); otherwise polls
// with short sleeps in between. False on timeout or a failed wait.
bool wait_future(WGPUInstance instance, WGPUFuture future, int timeout_ms = 120000);

// Waits until the GPU has finished all work submitted to the context's queue
// so far, at most `timeout_ms`. False on timeout or a failed wait (both
// logged).
bool wait_idle(const GpuContext& ctx, int timeout_ms = 120000);

// A future that completes when the work submitted to the context's queue so
// far is done, for wait_future (its callback does nothing: wait_idle reports
// a failed completion). Wait for every future taken.
WGPUFuture submitted_work_future(const GpuContext& ctx);

}  // namespace qorm::gpu
