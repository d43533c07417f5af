// Routing of WebGPU errors to the log and the process-wide error counter.
#include "platform/webgpu/diagnostics.h"

#include <atomic>
#include <string>

#include "platform/log.h"
#include "platform/webgpu/strings.h"

namespace qorm::gpu {
namespace {

// Counts GPU errors for the whole process and writes them to the log. The two callbacks below are
// installed through the callback info functions, and they share this one counter with code that
// calls count_gpu_error() itself. It is atomic because a device-loss callback may arrive on a
// thread of the library while another thread reads or resets the count.
std::atomic<std::uint64_t> g_error_count{0};

const char* error_type_name(WGPUErrorType type) {
  switch (type) {
    case WGPUErrorType_NoError: return "no error";
    case WGPUErrorType_Validation: return "validation error";
    case WGPUErrorType_OutOfMemory: return "out-of-memory error";
    case WGPUErrorType_Internal: return "internal error";
    default: return "unknown error";
  }
}

void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*,
                         void*) {
  count_gpu_error();
  log::get("brisa")->error("WebGPU {}: {}", error_type_name(type), to_string(message));
}

// An intended release is logged at debug level and leaves the counter alone, so ordinary shutdown
// does not look like a failure to a test.
void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message,
                    void*, void*) {
  // Destroying the device or dropping the instance ends it on purpose.
  if (reason == WGPUDeviceLostReason_Destroyed ||
      reason == WGPUDeviceLostReason_CallbackCancelled) {
    log::get("brisa")->debug("WebGPU device released: {}", to_string(message));
    return;
  }
  count_gpu_error();
  log::get("brisa")->error("WebGPU device lost: {}", to_string(message));
}

}  // namespace

std::uint64_t validation_error_count() { return g_error_count.load(); }
void reset_validation_error_count() { g_error_count.store(0); }
void count_gpu_error() { g_error_count.fetch_add(1); }

WGPUUncapturedErrorCallbackInfo uncaptured_error_callback_info() {
  WGPUUncapturedErrorCallbackInfo info{};
  info.callback = on_uncaptured_error;
  return info;
}

WGPUDeviceLostCallbackInfo device_lost_callback_info() {
  WGPUDeviceLostCallbackInfo info{};
  // Lets the library report a loss at once, from whatever thread notices it, without waiting for
  // event processing. The callback therefore touches only the atomic counter and the log.
  info.mode = WGPUCallbackMode_AllowSpontaneous;
  info.callback = on_device_lost;
  return info;
}

}  // namespace qorm::gpu
