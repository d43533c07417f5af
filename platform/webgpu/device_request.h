// What the program asks of a WebGPU device: the label "qorm device", no
// optional features, and exactly the adapter's limits: the device gets the
// adapter's limits, nothing more and nothing less.
//
// The splat pipeline would like at least 16 storage buffers per shader stage
// and 1 GiB storage bindings and buffers; an adapter that offers less still
// gets a device (asking for more than the adapter supports makes the request
// fail outright; the software rasteriser offers 10 storage buffers and
// 128 MiB bindings, and the pipeline needs at most 9 per stage). Each unmet
// wish is logged; a scene too big for the device is refused later, when the
// Viewer checks its buffer sizes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/webgpu/webgpu_api.h"

namespace qorm::gpu {

inline constexpr char kDeviceLabel[] = "qorm device";
inline constexpr std::uint32_t kWantedStorageBuffersPerStage = 16;
inline constexpr std::uint64_t kWantedStorageBindingSize = 1073741824;  // 1 GiB
inline constexpr std::uint64_t kWantedBufferSize = 1073741824;          // 1 GiB

// The device request for an adapter with the given limits. Owns the storage
// its descriptor points into; keep it alive while the request is made.
struct DeviceRequest {
  std::string label = kDeviceLabel;
  std::vector<WGPUFeatureName> required_features;  // none
  WGPULimits required_limits{};

  // A descriptor pointing into this request, with the program's error and
  // device-loss callbacks (see diagnostics.h) installed.
  WGPUDeviceDescriptor descriptor() const;
};

// The whole request, with required_limits = `adapter_limits`; logs (target
// "brisa", info) each wish the adapter cannot meet.
DeviceRequest device_request(const WGPULimits& adapter_limits);

}  // namespace qorm::gpu
