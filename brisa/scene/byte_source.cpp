// Memory byte sources, the default skip and the platform-neutral part of
// file sources; files are opened and read by file_source_<platform>.cpp.
#include "brisa/scene/byte_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace brisa {

qorm::Expected<std::uint64_t, std::string> ByteSource::skip(std::uint64_t n) {
  std::array<std::byte, 8192> scratch;
  std::uint64_t done = 0;
  while (done < n) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, scratch.size()));
    auto got = read(std::span(scratch.data(), want));
    if (!got) return qorm::unexpected(std::move(got).error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

qorm::Expected<std::size_t, std::string> MemorySource::read(std::span<std::byte> dst) {
  const std::size_t n = std::min(dst.size(), bytes_.size() - pos_);
  if (n != 0) std::memcpy(dst.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

qorm::Expected<std::uint64_t, std::string> MemorySource::skip(std::uint64_t n) {
  const std::uint64_t step = std::min<std::uint64_t>(n, bytes_.size() - pos_);
  pos_ += static_cast<std::size_t>(step);
  return step;
}

FileSource::FileSource(FileSource&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), pos_(other.pos_) {}

std::optional<std::uint64_t> FileSource::remaining() const {
  if (!size_) return std::nullopt;
  return *size_ > pos_ ? *size_ - pos_ : 0;  // a file that shrank reads as ended
}

}  // namespace brisa
