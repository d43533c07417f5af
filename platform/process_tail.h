// For the process runners only: the captured tail of one output stream.
#pragma once
#include <cstddef>
#include <string>

namespace qorm {

// The last `limit` bytes of a stream, kept without holding more than twice
// that however much the program writes.
class TailBuffer {
 public:
  explicit TailBuffer(std::size_t limit) : limit_(limit) {}
  void append(const char* data, std::size_t size);
  // The kept bytes cut forward to the start of a UTF-8 character, invalid
  // sequences replaced by U+FFFD.
  std::string text() const;

 private:
  std::size_t limit_;
  std::string bytes_;
};

}  // namespace qorm
