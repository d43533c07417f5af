// How far a file read has come, shared between the reading thread and the
// threads that show it or want it stopped. All members are safe to use from
// any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brisa/scene/byte_source.h"

namespace brisa {

class ReadProgress {
 public:
  // The file's size in bytes (0: unknown).
  void set_total(std::uint64_t bytes) { total_.store(bytes); }
  // Counts `bytes` more as read; waits the test delay first when one is set
  // (once per 8 KiB counted; a cancel ends the wait).
  void add_read(std::uint64_t bytes);
  std::uint64_t total() const { return total_.load(); }
  std::uint64_t read() const { return read_.load(); }
  // read / total in 0..1; 0 while the total is unknown.
  float fraction() const;

  // Asks the reader to stop: its next read fails with kCancelledText.
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

  // Milliseconds to wait per 8 KiB counted in add_read (tests of slow
  // loads; 0: none).
  void set_read_delay_ms(std::uint32_t ms) { delay_ms_.store(ms); }

 private:
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> read_{0};
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint32_t> delay_ms_{0};
  static constexpr std::uint64_t kDelayUnit = 8192;
};

// The error text of a read stopped by ReadProgress::cancel.
inline constexpr const char* kCancelledText = "Cancelled";

// A source that counts what it passes on from `inner` into `progress`
// (whose total it sets from inner.remaining() when known) and fails every
// read after a cancel with kCancelledText. Both must outlive it.
class ObservedSource final : public ByteSource {
 public:
  ObservedSource(ByteSource& inner, ReadProgress& progress);
  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override;
  std::optional<std::uint64_t> remaining() const override { return inner_.remaining(); }
  qorm::Expected<std::uint64_t, std::string> skip(std::uint64_t n) override;

 private:
  ByteSource& inner_;
  ReadProgress& progress_;
};

// Passes `inner` on until `progress` (if any) is cancelled; then every read
// and skip fails with kCancelledText. Nothing is counted. `Progress` is any
// type with `bool cancelled() const` (ReadProgress, WriteProgress).
template <class Progress>
class CancellableSource final : public ByteSource {
 public:
  CancellableSource(ByteSource& inner, const Progress* progress) : inner_(inner), progress_(progress) {}
  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override {
    if (progress_ && progress_->cancelled()) return qorm::unexpected(std::string(kCancelledText));
    return inner_.read(dst);
  }
  std::optional<std::uint64_t> remaining() const override { return inner_.remaining(); }
  qorm::Expected<std::uint64_t, std::string> skip(std::uint64_t n) override {
    if (progress_ && progress_->cancelled()) return qorm::unexpected(std::string(kCancelledText));
    return inner_.skip(n);
  }

 private:
  ByteSource& inner_;
  const Progress* progress_;
};

}  // namespace brisa
