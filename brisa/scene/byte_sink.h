// Byte sinks under the scene writers: the counterpart of byte_source.h. A
// writer hands its output to a sink in pieces of any size; the sink owns
// where the bytes go (a file being written beside its final name, a block
// of memory in tests).
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.h"

namespace brisa {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends all of `bytes`, or fails with the system's error text.
  virtual qorm::Expected<std::monostate, std::string> write(std::span<const std::byte> bytes) = 0;
  qorm::Expected<std::monostate, std::string> write(std::string_view text) {
    return write(std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size()));
  }
};

// Collects everything written, in order.
class MemorySink final : public ByteSink {
 public:
  qorm::Expected<std::monostate, std::string> write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return std::monostate{};
  }
  using ByteSink::write;
  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace brisa
