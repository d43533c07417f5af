// A progress bar on standard error for the command-line tools' file reads
// and writes: drawn only when standard error is a terminal and the work
// takes longer than a moment, redrawn in place, and erased when it is over.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <filesystem>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/write_progress.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace qorm {

// "NAME [#####.....]  42%" in `width` bar cells.
std::string terminal_progress_line(const std::string& name, float fraction, int width = 30);

class TerminalProgress {
 public:
  // Watches `progress` (which must outlive this object) for a read of the
  // file called `name`; the bar appears after `delay`.
  TerminalProgress(const brisa::ReadProgress& progress, std::string name,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(500));
  // The same for a write of the file called `name`.
  TerminalProgress(const brisa::WriteProgress& progress, std::string name,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(500));
  // Stops watching and erases the bar if one was drawn.
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

 private:
  TerminalProgress(std::function<float()> fraction, std::string name, std::chrono::milliseconds delay);
  void run(std::chrono::milliseconds delay);

  std::function<float()> fraction_;  // of the watched progress, 0..1
  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // only when standard error is a terminal
};

// load_gaussians with a TerminalProgress named after the file's name (and
// the test delay of QORM_TEST_READ_DELAY_MS on every read).
Expected<brisa::Gaussians, std::string> load_gaussians_showing_progress(
    const std::filesystem::path& path, std::uint64_t max_splats = brisa::kNoSplatLimit);
// load_packed_gaussians into `storage` the same way.
Expected<std::uint64_t, std::string> load_packed_gaussians_showing_progress(
    const std::filesystem::path& path, const brisa::PackedStorage& storage,
    std::uint64_t max_splats = brisa::kNoSplatLimit);

}  // namespace qorm
