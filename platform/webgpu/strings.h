// Conversions between WGPUStringView and C++ strings.
#pragma once
#include <string>
#include <string_view>

#include "platform/webgpu/webgpu_api.h"

namespace qorm::gpu {

// A view of `s` for descriptor labels and sources; `s` must outlive the call
// that reads it.
inline WGPUStringView view(std::string_view s) { return WGPUStringView{s.data(), s.size()}; }

// The null string: "no value" in descriptors (e.g. the default entry point).
inline WGPUStringView null_view() { return WGPUStringView{nullptr, WGPU_STRLEN}; }

// A copy of a string the library handed out (NUL-terminated when its length
// is WGPU_STRLEN; empty when null).
inline std::string to_string(WGPUStringView v) {
  if (v.data == nullptr) return {};
  if (v.length == WGPU_STRLEN) return std::string(v.data);
  return std::string(v.data, v.length);
}

}  // namespace qorm::gpu
