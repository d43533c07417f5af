// A FrameOutput written on a thread of its own, so that encoding a frame
// (x264, PNG compression) overlaps drawing the next one and the window's
// UI thread never waits for the encoder while the queue has room.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/export/frame_output.h"
#include "platform/expected.h"

namespace qorm {

class FrameWriterThread {
 public:
  // Takes over `output` and starts the thread; at most `depth` (at least 1)
  // frames wait for it. A thread that cannot start leaves the writer done,
  // with the error "Failed to start thread: <system's text>".
  explicit FrameWriterThread(FrameOutput output, std::size_t depth = 2);
  // Ends the thread: without a successful finish() the queued frames are
  // dropped and the output is removed (FrameOutput's destructor), before
  // this returns. Waits for a frame being encoded at most.
  ~FrameWriterThread();
  FrameWriterThread(const FrameWriterThread&) = delete;
  FrameWriterThread& operator=(const FrameWriterThread&) = delete;

  // True when push() would not wait.
  bool has_room() const;
  // Queues the next frame (RGBA8, the output's size); waits while `depth`
  // frames are queued. Frames after finish() or a failure are dropped.
  void push(std::vector<std::uint8_t> rgba);
  // No more frames: the thread writes the queued ones and finishes the
  // output (FrameOutput::finish).
  void finish();
  // True once the thread has stopped: the output finished, failed or was
  // cancelled.
  bool done() const;
  // The first failure (FrameOutput's text, or the thread's start), if any.
  std::optional<std::string> error() const;
  // Frames written so far.
  std::uint64_t written() const;
  // Stops after the frame in hand; the output is removed.
  void cancel();

 private:
  void run(FrameOutput output);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t depth_;
  bool finishing_ = false;
  bool cancelled_ = false;
  bool done_ = false;
  std::optional<std::string> error_;
  std::uint64_t written_ = 0;
  std::thread thread_;
};

}  // namespace qorm
