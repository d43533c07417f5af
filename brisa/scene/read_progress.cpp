// ReadProgress: counting, the fraction, and the test delay.
#include "brisa/scene/read_progress.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace brisa {

void ReadProgress::add_read(std::uint64_t bytes) {
  if (const std::uint32_t ms = delay_ms_.load(); ms != 0 && bytes != 0) {
    // One wait per 8 KiB, whatever the size of the reads, so that a slowed
    // load takes as long with large reads as with small ones.
    for (std::uint64_t left = bytes; !cancelled(); left -= std::min<std::uint64_t>(left, kDelayUnit)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (left <= kDelayUnit) break;
    }
  }
  read_.fetch_add(bytes);
}

float ReadProgress::fraction() const {
  const std::uint64_t total = total_.load();
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(read_.load()) / static_cast<double>(total)));
}

ObservedSource::ObservedSource(ByteSource& inner, ReadProgress& progress) : inner_(inner), progress_(progress) {
  if (const auto left = inner_.remaining()) progress_.set_total(*left);
}

qorm::Expected<std::size_t, std::string> ObservedSource::read(std::span<std::byte> dst) {
  if (progress_.cancelled()) return qorm::unexpected(std::string(kCancelledText));
  auto n = inner_.read(dst);
  if (n) progress_.add_read(*n);
  return n;
}

qorm::Expected<std::uint64_t, std::string> ObservedSource::skip(std::uint64_t n) {
  if (progress_.cancelled()) return qorm::unexpected(std::string(kCancelledText));
  auto skipped = inner_.skip(n);
  if (skipped) progress_.add_read(*skipped);
  return skipped;
}

}  // namespace brisa
