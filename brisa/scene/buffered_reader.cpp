// BufferedReader: lines, blocks and skips over a ByteSource.
#include "brisa/scene/buffered_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brisa {

BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity)
    : source_(source), buf_(new std::byte[capacity]), capacity_(capacity) {}

qorm::Expected<std::size_t, std::string> BufferedReader::refill() {
  pos_ = end_ = 0;
  auto got = source_.read(std::span(buf_.get(), capacity_));
  if (!got) return got;
  end_ = *got;
  return *got;
}

std::string line_too_long_text(std::size_t max_length) {
  return "a line is longer than " + std::to_string(max_length) + " bytes";
}

qorm::Expected<std::size_t, std::string> BufferedReader::read_line(std::string& line, std::size_t max_length) {
  line.clear();
  for (;;) {
    if (pos_ == end_) {
      auto got = refill();
      if (!got) return qorm::unexpected(std::move(got).error());
      if (*got == 0) return line.size();
    }
    const char* begin = reinterpret_cast<const char*>(buf_.get() + pos_);
    const std::size_t avail = end_ - pos_;
    const void* lf = std::memchr(begin, '\n', avail);
    const std::size_t take = lf ? static_cast<const char*>(lf) - begin + 1 : avail;
    if (take > max_length - line.size()) return qorm::unexpected(line_too_long_text(max_length));
    line.append(begin, take);
    pos_ += take;
    if (lf) return line.size();
  }
}

std::optional<std::string> BufferedReader::read_exact(std::span<std::byte> dst) {
  std::size_t done = 0;
  while (done < dst.size()) {
    if (pos_ == end_) {
      // Large remainders go straight to the destination, not through the buffer.
      if (dst.size() - done >= capacity_) {
        auto got = source_.read(dst.subspan(done));
        if (!got) return std::move(got).error();
        if (*got == 0) return std::string(kUnexpectedEndText);
        done += *got;
        continue;
      }
      auto got = refill();
      if (!got) return std::move(got).error();
      if (*got == 0) return std::string(kUnexpectedEndText);
    }
    const std::size_t take = std::min(end_ - pos_, dst.size() - done);
    std::memcpy(dst.data() + done, buf_.get() + pos_, take);
    pos_ += take;
    done += take;
  }
  return std::nullopt;
}

std::optional<std::string> BufferedReader::skip_exact(std::uint64_t n) {
  const std::size_t from_buffer = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
  pos_ += from_buffer;
  n -= from_buffer;
  if (n == 0) return std::nullopt;
  auto got = source_.skip(n);
  if (!got) return std::move(got).error();
  if (*got < n) return std::string(kUnexpectedEndText);
  return std::nullopt;
}

std::optional<std::uint64_t> BufferedReader::remaining() const {
  auto rest = source_.remaining();
  if (!rest) return std::nullopt;
  return *rest + (end_ - pos_);
}

}  // namespace brisa
