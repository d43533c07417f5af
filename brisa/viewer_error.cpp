// Construction and display texts of ViewerError.
#include "brisa/viewer_error.h"

#include <utility>

#include <fmt/format.h>

namespace brisa {

ViewerError ViewerError::io(std::string text) { return {Kind::Io, std::move(text), 0, 0}; }

ViewerError ViewerError::vertex_not_found() { return {Kind::VertexNotFound, {}, 0, 0}; }

ViewerError ViewerError::vertex_property_not_found(std::string name) {
  return {Kind::VertexPropertyNotFound, std::move(name), 0, 0};
}

ViewerError ViewerError::model_size_exceeds_device_limit(std::uint64_t size, std::uint64_t limit) {
  return {Kind::ModelSizeExceedsDeviceLimit, {}, size, limit};
}

ViewerError ViewerError::buffer_async_error() { return {Kind::BufferAsyncError, {}, 0, 0}; }

ViewerError ViewerError::recv_error() { return {Kind::RecvError, {}, 0, 0}; }

ViewerError ViewerError::model_count_keys_mismatch(std::uint64_t model_count, std::uint64_t keys_length) {
  return {Kind::ModelCountKeysMismatch, {}, model_count, keys_length};
}

std::string ViewerError::message() const {
  switch (kind_) {
    case Kind::Io:
      return text_;
    case Kind::VertexNotFound:
      return "vertex not found in PLY";
    case Kind::VertexPropertyNotFound:
      return fmt::format("vertex property {} not found in PLY", text_);
    case Kind::ModelSizeExceedsDeviceLimit:
      return fmt::format("model size ({} bytes) exceeds the device limit ({} bytes), try a smaller model", a_, b_);
    case Kind::BufferAsyncError:
      return "Error occurred when trying to async map a buffer";
    case Kind::RecvError:
      return "receiving on a closed channel";
    case Kind::ModelCountKeysMismatch:
      return fmt::format("model count and keys length mismatch: {} != {}", a_, b_);
  }
  return {};
}

}  // namespace brisa
