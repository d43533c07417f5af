// The command-line tools' progress bar.
#include "app/scene/terminal_progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "app/scene/load_gaussians.h"
#include "app/scene/scene_name.h"

namespace qorm {

std::string terminal_progress_line(const std::string& name, float fraction, int width) {
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  const int filled = static_cast<int>(fraction * static_cast<float>(width));
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0f));
  return name + " [" + std::string(std::size_t(filled), '#') + std::string(std::size_t(width - filled), '.') + "] " +
         percent;
}

TerminalProgress::TerminalProgress(const brisa::ReadProgress& progress, std::string name,
                                   std::chrono::milliseconds delay)
    : TerminalProgress([&progress] { return progress.fraction(); }, std::move(name), delay) {}

TerminalProgress::TerminalProgress(const brisa::WriteProgress& progress, std::string name,
                                   std::chrono::milliseconds delay)
    : TerminalProgress([&progress] { return progress.fraction(); }, std::move(name), delay) {}

TerminalProgress::TerminalProgress(std::function<float()> fraction, std::string name, std::chrono::milliseconds delay)
    : fraction_(std::move(fraction)), name_(std::move(name)) {
  if (::isatty(STDERR_FILENO) == 1) thread_ = std::thread([this, delay] { run(delay); });
}

TerminalProgress::~TerminalProgress() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TerminalProgress::run(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, delay, [this] { return stop_; })) return;  // quick: no bar
  std::size_t drawn = 0;
  do {
    const std::string line = terminal_progress_line(name_, fraction_());
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn = line.size();
  } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }));
  std::fprintf(stderr, "\r%s\r", std::string(drawn, ' ').c_str());
  std::fflush(stderr);
}

Expected<brisa::Gaussians, std::string> load_gaussians_showing_progress(const std::filesystem::path& path,
                                                                        std::uint64_t max_splats) {
  brisa::ReadProgress progress;
  progress.set_read_delay_ms(test_read_delay_ms());
  TerminalProgress bar(progress, scene_file_name(path));
  return load_gaussians(path, &progress, max_splats);
}

Expected<std::uint64_t, std::string> load_packed_gaussians_showing_progress(const std::filesystem::path& path,
                                                                            const brisa::PackedStorage& storage,
                                                                            std::uint64_t max_splats) {
  brisa::ReadProgress progress;
  progress.set_read_delay_ms(test_read_delay_ms());
  TerminalProgress bar(progress, scene_file_name(path));
  return load_packed_gaussians(path, storage, &progress, max_splats);
}

}  // namespace qorm
