// Where WebGPU errors go: every uncaptured error, device loss and shader
// compilation error is logged on target "brisa" at error level and counted
// in one process-wide counter, so tests can insist that nothing went wrong.
#pragma once
#include <cstdint>

#include "platform/webgpu/webgpu_api.h"

namespace qorm::gpu {

// Number of WebGPU errors (validation, out of memory, internal, unexpected
// device loss, shader compilation errors) seen by this process since the
// last reset. Thread-safe.
std::uint64_t validation_error_count();

// Sets the counter back to zero (tests that provoke an error on purpose).
void reset_validation_error_count();

// Adds one error to the counter; for code that detects a GPU error itself.
void count_gpu_error();

// Callback infos that route to the log and the counter; the device request
// installs them on every device it makes.
WGPUUncapturedErrorCallbackInfo uncaptured_error_callback_info();
WGPUDeviceLostCallbackInfo device_lost_callback_info();

}  // namespace qorm::gpu
