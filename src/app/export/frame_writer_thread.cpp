// The writing thread of a frame output.
#include "app/export/frame_writer_thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qorm {

// Runs one FrameOutput on a worker thread fed through a bounded queue. The caller pushes frames
// and then calls finish(); the worker pops each frame under the lock, encodes it with the lock
// released, and closes the output once the queue is empty. The flags, the queue, the error and the
// count are guarded by mutex_. Producer and worker wait on the same condition variable, hence
// notify_all.
FrameWriterThread::FrameWriterThread(FrameOutput output, std::size_t depth) : depth_(std::max<std::size_t>(depth, 1)) {
  try {
    thread_ = std::thread([this, output = std::move(output)]() mutable { run(std::move(output)); });
  } catch (const std::system_error& e) {
    // The output went with the callable that never ran; it had written
    // nothing.
    error_ = "Failed to start thread: " + e.code().message();
    done_ = true;
  }
}

FrameWriterThread::~FrameWriterThread() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

void FrameWriterThread::run(FrameOutput output) {
  std::optional<FrameOutput> out(std::move(output));
  for (;;) {
    std::vector<std::uint8_t> frame;
    {
      std::unique_lock lock(mutex_);
      // cancelled_ is tested first and abandons the queued frames, while finishing_ ends the loop
      // only once the queue is empty.
      changed_.wait(lock, [&] { return cancelled_ || finishing_ || !queue_.empty(); });
      if (cancelled_) break;
      if (queue_.empty()) {  // finishing, and every frame written
        // Unlocked while the output closes, so that done(), has_room() and cancel() do not block
        // their caller meanwhile.
        lock.unlock();
        auto finished = out->finish();
        lock.lock();
        if (!finished) error_ = finished.error();
        break;
      }
      frame = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    auto written = out->write(frame);
    std::lock_guard lock(mutex_);
    if (!written) {
      error_ = written.error();
      break;
    }
    ++written_;
  }
  // Comes before done_ is set, so whoever sees done() return true finds the output already closed
  // or removed.
  out.reset();  // an unfinished output removes what it wrote here
  std::lock_guard lock(mutex_);
  queue_.clear();
  done_ = true;
  changed_.notify_all();
}

bool FrameWriterThread::has_room() const {
  std::lock_guard lock(mutex_);
  // Also true once the thread has stopped: a full queue must not hold the caller up, and push()
  // then drops the frame.
  return queue_.size() < depth_ || done_;
}

void FrameWriterThread::push(std::vector<std::uint8_t> rgba) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < depth_ || done_ || cancelled_; });
  if (done_ || cancelled_ || finishing_) return;
  queue_.push_back(std::move(rgba));
  changed_.notify_all();
}

void FrameWriterThread::finish() {
  std::lock_guard lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
}

bool FrameWriterThread::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::optional<std::string> FrameWriterThread::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::uint64_t FrameWriterThread::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

void FrameWriterThread::cancel() {
  std::lock_guard lock(mutex_);
  if (done_) return;
  cancelled_ = true;
  changed_.notify_all();
}

}  // namespace qorm
