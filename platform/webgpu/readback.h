// Reading GPU data back to the CPU (tests, tools, screenshots). Each call
// records a copy into a MAP_READ staging buffer, submits it, and blocks until
// the bytes are mapped. Not for per-frame use.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "platform/webgpu/context.h"

namespace qorm::gpu {

// `size` bytes of `buffer` from `offset`. The buffer needs COPY_SRC usage;
// offset must be a multiple of 4 and offset + size, rounded up to 4, must lie
// inside the buffer. Errors are texts ("GPU read-back failed: ...").
qorm::Expected<std::vector<std::uint8_t>, std::string> read_buffer(const GpuContext& ctx,
                                                                   WGPUBuffer buffer,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t size);

// `count` records of T from `offset` (T trivially copyable).
template <class T>
qorm::Expected<std::vector<T>, std::string> read_buffer_as(const GpuContext& ctx,
                                                           WGPUBuffer buffer,
                                                           std::uint64_t offset,
                                                           std::size_t count) {
  auto bytes = read_buffer(ctx, buffer, offset, count * sizeof(T));
  if (!bytes) return qorm::unexpected(std::move(bytes).error());
  std::vector<T> out(count);
  if (count != 0) std::memcpy(out.data(), bytes->data(), count * sizeof(T));
  return out;
}

// The whole of a width x height RGBA8Unorm (or other 4-byte-texel) texture
// with COPY_SRC usage, tightly packed: 4 * width bytes per row, top row first.
qorm::Expected<std::vector<std::uint8_t>, std::string> read_texture_rgba8(const GpuContext& ctx,
                                                                          WGPUTexture texture,
                                                                          std::uint32_t width,
                                                                          std::uint32_t height);

}  // namespace qorm::gpu
