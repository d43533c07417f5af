// Blocking waits on WebGPU's asynchronous calls. Callbacks registered with
// WGPUCallbackMode_AllowProcessEvents run inside wgpuInstanceProcessEvents,
// which these helpers call until the awaited callback has run.
#pragma once
#include <atomic>

#include "platform/webgpu/context.h"

namespace qorm::gpu {

// Processes the instance's events until `done` is true. Returns false if it
// was still false after `timeout_ms` (the GPU hung or the callback was lost).
bool process_events_until(WGPUInstance instance, const std::atomic<bool>& done,
                          int timeout_ms = 120000);

// Waits until the GPU has finished all work submitted to the context's queue
// so far, at most `timeout_ms`. False on timeout or a failed wait (both
// logged).
bool wait_idle(const GpuContext& ctx, int timeout_ms = 120000);

}  // namespace qorm::gpu
