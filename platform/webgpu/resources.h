// Creation helpers for the objects every stage makes: labelled buffers with
// optional initial contents, and WGSL shader modules whose compilation
// messages are logged.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/webgpu/handles.h"

namespace qorm::gpu {

// A buffer of `size` bytes with the given label and usage. With
// `initial_bytes` (at most `size` bytes) the buffer is created mapped, filled
// and unmapped; its size is then rounded up to a multiple of 4 (a mapping
// rule), the bytes past the data are zero. Without them it starts zeroed.
Buffer create_buffer(WGPUDevice device, std::string_view label, std::uint64_t size,
                     WGPUBufferUsage usage, std::span<const std::uint8_t> initial_bytes = {});

// Same, filled with the bytes of `values` (a span of trivially copyable records).
template <class T>
Buffer create_buffer_from(WGPUDevice device, std::string_view label, std::span<const T> values,
                          WGPUBufferUsage usage) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
  return create_buffer(device, label, values.size_bytes(), usage, {bytes, values.size_bytes()});
}

// A shader module from WGSL source. Every compilation message is logged on
// target "brisa" as "<label>:<line>:<column>: <text>" (errors at error level,
// counted in validation_error_count(); warnings at warn; infos at info).
// An invalid module is still returned (WebGPU reports its use later).
ShaderModule create_shader_module(WGPUDevice device, std::string_view label,
                                  std::string_view wgsl);

}  // namespace qorm::gpu
