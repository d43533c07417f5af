// A few bytes of a GPU buffer read back without blocking, frame after
// frame: a frame's encoder copies them into a staging buffer, the next
// frame starts mapping that copy (its frame has been submitted by then),
// and the instance's events (wgpuInstanceProcessEvents, or a wait on any
// future of the instance) deliver the bytes, which take() hands out once.
// While a read is under way no new copy is recorded. One thread: the one
// that records and processes the instance's events.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/webgpu/handles.h"

namespace qorm::gpu {

class AsyncRead {
 public:
  AsyncRead() = default;
  // A staging buffer of `size` bytes (a multiple of 4) labelled `label`.
  static AsyncRead create(WGPUDevice device, const char* label, std::uint64_t size);

  // Records the copy of the bytes at `offset` of `source` (COPY_SRC usage)
  // into `encoder`, unless a read is under way.
  void record(WGPUCommandEncoder encoder, WGPUBuffer source, std::uint64_t offset);
  // Starts mapping the recorded copy: call once the encoder it went into
  // has been submitted (or dropped). Nothing when no copy is recorded.
  void start();
  // The bytes of the last finished read, once.
  std::optional<std::vector<std::uint8_t>> take();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qorm::gpu
