// Non-blocking read-back of small buffers through a mapped staging buffer.
#include "platform/webgpu/async_read.h"

#include <cstring>
#include <utility>

#include "platform/webgpu/resources.h"

namespace qorm::gpu {

// Reads GPU bytes back in steps that never wait. State moves from idle to recorded in record, to
// mapping in start, and back to idle in the map callback, which stores the bytes for take; record
// and start do nothing at any other step.
struct AsyncRead::State {
  enum class Step { idle, recorded, mapping };
  Buffer staging;
  std::uint64_t size = 0;
  Step step = Step::idle;
  // A newer successful read replaces bytes not yet taken; a failed one leaves them.
  std::optional<std::vector<std::uint8_t>> bytes;
};

AsyncRead AsyncRead::create(WGPUDevice device, const char* label, std::uint64_t size) {
  AsyncRead read;
  read.state_ = std::make_shared<State>();
  read.state_->staging = create_buffer(device, label, size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  read.state_->size = size;
  return read;
}

void AsyncRead::record(WGPUCommandEncoder encoder, WGPUBuffer source, std::uint64_t offset) {
  if (!state_ || state_->step != State::Step::idle) return;
  wgpuCommandEncoderCopyBufferToBuffer(encoder, source, offset, state_->staging.get(), 0, state_->size);
  state_->step = State::Step::recorded;
}

void AsyncRead::start() {
  if (!state_ || state_->step != State::Step::recorded) return;
  state_->step = State::Step::mapping;
  WGPUBufferMapCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  // The state outlives this object when the map is still under way (the
  // callback comes, at the latest, when the device goes).
  info.userdata1 = new std::shared_ptr<State>(state_);
  info.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* user, void*) {
    // Takes back the heap-allocated share, so it is released however the callback ends.
    std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(user));
    State& s = **owner;
    if (status == WGPUMapAsyncStatus_Success) {
      const auto* data = static_cast<const std::uint8_t*>(wgpuBufferGetConstMappedRange(s.staging.get(), 0, s.size));
      // Copied out before the unmap, which invalidates the mapped pointer.
      if (data != nullptr) s.bytes.emplace(data, data + s.size);
      wgpuBufferUnmap(s.staging.get());
    }
    // Reached after a failed map too, so the next record can try again.
    s.step = State::Step::idle;
  };
  wgpuBufferMapAsync(state_->staging.get(), WGPUMapMode_Read, 0, state_->size, info);
}

std::optional<std::vector<std::uint8_t>> AsyncRead::take() {
  if (!state_) return std::nullopt;
  return std::exchange(state_->bytes, std::nullopt);
}

}  // namespace qorm::gpu
