// The buffered reader every PLY read goes through: one fixed buffer in front
// of a ByteSource, serving lines, exact-size blocks and direct views of the
// buffered bytes.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "brisa/scene/byte_source.h"
#include "platform/expected.h"

namespace brisa {

// The I/O text for data that ended inside a fixed-size block.
inline constexpr std::string_view kUnexpectedEndText = "failed to fill whole buffer";

// The text of read_line for a line longer than `max_length` bytes:
// "a line is longer than 65536 bytes".
std::string line_too_long_text(std::size_t max_length);

class BufferedReader {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  // Reads from `source`, which must outlive the reader.
  explicit BufferedReader(ByteSource& source, std::size_t capacity = kDefaultCapacity);

  // Replaces `line` with the next line, line feed included (the last line of
  // the data may lack one). Returns its length in bytes; 0 at the end of the
  // data. A line longer than `max_length` bytes (line feed included) fails
  // with line_too_long_text(max_length) once that many bytes were read, so
  // data without line ends cannot grow `line` without bound.
  qorm::Expected<std::size_t, std::string> read_line(std::string& line, std::size_t max_length = SIZE_MAX);

  // Fills `dst` completely. Fails with kUnexpectedEndText when the data ends
  // first (the bytes read so far are consumed), or with the source's error.
  // Returns an error text, or nullopt on success.
  std::optional<std::string> read_exact(std::span<std::byte> dst);

  // Passes over exactly `n` bytes, with the same failures as read_exact.
  std::optional<std::string> skip_exact(std::uint64_t n);

  // The bytes buffered now, without reading; consume() what was used.
  std::span<const std::byte> buffered() const { return {buf_.get() + pos_, end_ - pos_}; }
  // Marks `n` buffered bytes used. Precondition: n <= buffered().size().
  void consume(std::size_t n) {
    assert(n <= end_ - pos_ && "consume() past the buffered bytes");
    pos_ += n;
  }

  // Bytes left (buffered plus what the source still holds), when known.
  std::optional<std::uint64_t> remaining() const;

  // Refills the empty buffer (precondition: buffered() is empty); returns
  // the bytes now buffered, 0 at the end of the data.
  qorm::Expected<std::size_t, std::string> refill();

 private:

  ByteSource& source_;
  std::unique_ptr<std::byte[]> buf_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace brisa
