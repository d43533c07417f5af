// How far a scene write has come, shared between the writing thread and the
// threads that show it or want it stopped: the counterpart of
// read_progress.h. All members are safe to use from any thread.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace brisa {

class WriteProgress {
 public:
  // The work in units of the writer's choosing (splats, bytes; 0: unknown).
  void set_total(std::uint64_t units) { total_.store(units); }
  void add_done(std::uint64_t units) { done_.fetch_add(units); }
  std::uint64_t total() const { return total_.load(); }
  std::uint64_t done() const { return done_.load(); }
  // done / total in 0..1; 0 while the total is unknown.
  float fraction() const {
    const std::uint64_t t = total_.load();
    return t == 0 ? 0.0f : std::min(1.0f, static_cast<float>(static_cast<double>(done_.load()) / static_cast<double>(t)));
  }

  // Asks the writer to stop: it fails with kCancelledText (read_progress.h)
  // at its next check, and the caller removes what was written.
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> cancelled_{false};
};

}  // namespace brisa
