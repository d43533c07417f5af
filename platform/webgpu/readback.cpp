// Buffer and texture read-back through a mapped staging buffer.
#include "platform/webgpu/readback.h"

#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/sync.h"

namespace qorm::gpu {
namespace {

// Copies GPU data into a byte vector and blocks until it has arrived. Both readers follow the same
// path: make a staging buffer the CPU can map, record a copy into it, and hand encoder and buffer
// to finish_and_map(), which submits, waits and copies the bytes out. The readers differ in the
// padding they add for WebGPU's alignment rules and remove again afterwards. Failures come back as
// text with the prefix added here.
std::string failure(const std::string& why) { return "GPU read-back failed: " + why; }

// Submits `encoder`, maps `staging` for reading, copies `size` bytes out.
qorm::Expected<std::vector<std::uint8_t>, std::string> finish_and_map(const GpuContext& ctx,
                                                                      CommandEncoder encoder,
                                                                      const Buffer& staging,
                                                                      std::uint64_t size) {
  CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx.queue.get(), 1, &raw);

  struct State {
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    std::string message;
  };
  auto* state = new State;  // leaked only if the wait times out (callback may still come)
  WGPUBufferMapCallbackInfo info{};
  // The callback runs only inside a wait on this future, so the state is not written behind this
  // function's back and needs no lock.
  info.mode = WGPUCallbackMode_WaitAnyOnly;
  info.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* user, void*) {
    auto* s = static_cast<State*>(user);
    s->status = status;
    // Copied into a string because the view is valid only during the callback.
    s->message = to_string(message);
  };
  info.userdata1 = state;
  // Mapped ranges must be a multiple of 4 bytes: size 5 becomes (5 + 3) / 4 * 4 = 8. The staging
  // buffer was rounded up the same way, so the range fits.
  const std::uint64_t mapped_size = (size + 3) / 4 * 4;
  const WGPUFuture mapped = wgpuBufferMapAsync(staging.get(), WGPUMapMode_Read, 0, mapped_size, info);
  if (!wait_future(ctx.instance.get(), mapped))
    return qorm::unexpected(failure("timed out"));
  const WGPUMapAsyncStatus status = state->status;
  const std::string message = state->message;
  delete state;
  if (status != WGPUMapAsyncStatus_Success) return qorm::unexpected(failure(message));
  const auto* data =
      static_cast<const std::uint8_t*>(wgpuBufferGetConstMappedRange(staging.get(), 0, mapped_size));
  if (data == nullptr) {
    wgpuBufferUnmap(staging.get());
    return qorm::unexpected(failure("the mapped range is not available"));
  }
  // Takes the requested size without the rounding bytes, and does so before the unmap, which
  // invalidates the pointer.
  std::vector<std::uint8_t> out(data, data + size);
  wgpuBufferUnmap(staging.get());
  return out;
}

}  // namespace

qorm::Expected<std::vector<std::uint8_t>, std::string> read_buffer(const GpuContext& ctx,
                                                                   WGPUBuffer buffer,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t size) {
  if (size == 0) return std::vector<std::uint8_t>();
  const std::uint64_t copy_size = (size + 3) / 4 * 4;
  const std::uint64_t buffer_size = wgpuBufferGetSize(buffer);
  // Testing the offset first keeps the unsigned subtraction from wrapping. In a 16-byte buffer at
  // offset 8, size 5 rounds to 8 and fits, while size 9 rounds to 12 and is refused.
  if (offset % 4 != 0 || offset > buffer_size || copy_size > buffer_size - offset)
    return qorm::unexpected(failure("range outside the buffer or misaligned"));
  Buffer staging = create_buffer(ctx.device.get(), "Read-back staging buffer", copy_size,
                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), buffer, offset, staging.get(), 0, copy_size);
  return finish_and_map(ctx, std::move(encoder), staging, size);
}

qorm::Expected<std::vector<std::uint8_t>, std::string> read_texture_rgba8(const GpuContext& ctx,
                                                                          WGPUTexture texture,
                                                                          std::uint32_t width,
                                                                          std::uint32_t height) {
  if (width == 0 || height == 0) return std::vector<std::uint8_t>();
  const std::uint64_t row = 4ull * width;
  // For width 100 a row holds 400 bytes and is padded to (400 + 255) / 256 * 256 = 512.
  const std::uint64_t padded_row = (row + 255) / 256 * 256;  // copy rows are 256-byte aligned
  const std::uint64_t size = padded_row * height;
  Buffer staging = create_buffer(ctx.device.get(), "Texture read-back staging buffer", size,
                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
  WGPUTexelCopyTextureInfo src{};
  // Mip level and origin stay zero, so the copy starts at the top left of the base level. The
  // texture needs a format of 4 bytes per texel, since the row size assumes it.
  src.texture = texture;
  src.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo dst{};
  dst.buffer = staging.get();
  dst.layout.offset = 0;
  dst.layout.bytesPerRow = static_cast<std::uint32_t>(padded_row);
  dst.layout.rowsPerImage = height;
  const WGPUExtent3D extent{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &src, &dst, &extent);
  auto padded = finish_and_map(ctx, std::move(encoder), staging, size);
  if (!padded) return padded;
  // Closes the gaps between rows: at width 100, row 2 moves from byte 1024 to byte 800.
  std::vector<std::uint8_t> out(row * height);
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + y * row, padded->data() + y * padded_row, row);
  return out;
}

}  // namespace qorm::gpu
