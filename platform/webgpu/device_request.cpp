// The program's device request (label, features, limits).
#include "platform/webgpu/device_request.h"

#include "platform/log.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/strings.h"

namespace qorm::gpu {

// Turns an adapter's limits into the program's device request and, through descriptor(), into the
// struct WebGPU takes. The limits are copied whole, so the comparisons with the wanted values
// change nothing and only produce log lines. An adapter offering 10 storage buffers per stage logs
// a wish of 16 and still requests 10.
DeviceRequest device_request(const WGPULimits& adapter_limits) {
  DeviceRequest request;
  request.required_limits = adapter_limits;
  // The copied struct may carry the chain pointer of the limits query, which has no place in a
  // device request.
  request.required_limits.nextInChain = nullptr;
  auto log = log::get("brisa");
  if (adapter_limits.maxStorageBuffersPerShaderStage < kWantedStorageBuffersPerStage)
    log->info("Adapter offers {} storage buffers per shader stage (wanted {}); using {}",
              adapter_limits.maxStorageBuffersPerShaderStage, kWantedStorageBuffersPerStage,
              request.required_limits.maxStorageBuffersPerShaderStage);
  if (adapter_limits.maxStorageBufferBindingSize < kWantedStorageBindingSize)
    log->info("Adapter offers {} bytes per storage binding (wanted {}); using {}",
              adapter_limits.maxStorageBufferBindingSize, kWantedStorageBindingSize,
              request.required_limits.maxStorageBufferBindingSize);
  if (adapter_limits.maxBufferSize < kWantedBufferSize)
    log->info("Adapter offers {} bytes per buffer (wanted {}); using {}",
              adapter_limits.maxBufferSize, kWantedBufferSize,
              request.required_limits.maxBufferSize);
  return request;
}

// The result points at this object's label, features and limits, so moving or destroying the
// request leaves an earlier descriptor dangling.
WGPUDeviceDescriptor DeviceRequest::descriptor() const {
  WGPUDeviceDescriptor desc{};
  desc.label = view(label);
  desc.requiredFeatureCount = required_features.size();
  desc.requiredFeatures = required_features.data();
  desc.requiredLimits = &required_limits;
  desc.defaultQueue.label = null_view();
  desc.deviceLostCallbackInfo = device_lost_callback_info();
  desc.uncapturedErrorCallbackInfo = uncaptured_error_callback_info();
  return desc;
}

}  // namespace qorm::gpu
