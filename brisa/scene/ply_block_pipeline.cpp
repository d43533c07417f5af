// run_block_pipeline: one reading thread, two converting threads, a ring of
// blocks between them. Chunks are numbered across the whole run (block b's
// chunk k is b * chunks_per_block + k) and claimed in that order from one
// counter, up to the end of the last block read.
#include "brisa/scene/ply_block_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace brisa {
namespace {

// Polls `ready` for about 100 microseconds; whether it became true. The
// other thread's next step usually comes within microseconds, and waiting
// for it awake saves a sleep and a wake-up, which cost as much as a chunk.
template <class Ready>
bool spin_until(Ready ready) {
  for (int k = 0; k < 2000; ++k) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return ready();
}

std::size_t ceil_div(std::uint64_t a, std::uint64_t b) { return static_cast<std::size_t>((a + b - 1) / b); }

class BlockPipeline {
 public:
  BlockPipeline(const BlockPipelineShape& shape, const ConvertRecords& convert)
      : shape_(shape),
        convert_(convert),
        blocks_(ceil_div(shape.records, shape.block_records)),
        chunks_per_block_(ceil_div(shape.block_records, shape.chunk_records)),
        ring_(std::max<std::size_t>(1, std::min(shape.ring_blocks, blocks_))),
        block_bytes_(shape.block_records * shape.record_bytes),
        buffers_(new std::byte[ring_ * block_bytes_]),
        left_(ring_) {
    for (auto& left : left_) left.store(0);
    try {
      helper_ = std::thread([this] { help(); });
    } catch (const std::system_error&) {
      // No second thread: this one converts every block before reading
      // into its buffer again.
    }
  }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;
  ~BlockPipeline() { stop(); }

  bool run(const ReadRecords& read) {
    bool complete = true;
    for (std::size_t b = 0; b < blocks_; ++b) {
      const std::size_t slot = b % ring_;
      wait_until_converted(slot);
      const std::size_t n = records_in(b);
      if (!read(std::span(buffers_.get() + slot * block_bytes_, n * shape_.record_bytes))) {
        complete = false;
        break;
      }
      left_[slot].store(ceil_div(n, shape_.chunk_records), std::memory_order_relaxed);
      publish(b * chunks_per_block_ + ceil_div(n, shape_.chunk_records));
    }
    stop();
    return complete;
  }

 private:
  std::size_t records_in(std::size_t block) const {
    const std::uint64_t first = std::uint64_t{block} * shape_.block_records;
    return static_cast<std::size_t>(std::min<std::uint64_t>(shape_.block_records, shape_.records - first));
  }

  // Chunks [published_, end) may now be claimed.
  void publish(std::uint64_t end) {
    published_.store(end, std::memory_order_release);
    { std::lock_guard lock(mutex_); }  // a helper between its test and its wait has reached the wait
    wake_.notify_one();
  }

  // No more blocks: the helper leaves once nothing is left to claim; this
  // thread converts what is left with it, then waits for it.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      finished_ = true;
    }
    wake_.notify_one();
    while (const auto chunk = claim()) convert(*chunk);
    if (helper_.joinable()) helper_.join();
  }

  std::optional<std::uint64_t> claim() {
    std::uint64_t chunk = next_.load(std::memory_order_relaxed);
    while (chunk < published_.load(std::memory_order_acquire)) {
      if (next_.compare_exchange_weak(chunk, chunk + 1, std::memory_order_relaxed)) return chunk;
    }
    return std::nullopt;
  }

  void convert(std::uint64_t chunk) {
    const std::size_t block = static_cast<std::size_t>(chunk / chunks_per_block_);
    const std::size_t slot = block % ring_;
    const std::size_t begin = static_cast<std::size_t>(chunk % chunks_per_block_) * shape_.chunk_records;
    const std::size_t n = std::min(shape_.chunk_records, records_in(block) - begin);
    convert_(std::uint64_t{block} * shape_.block_records + begin,
             buffers_.get() + slot * block_bytes_ + begin * shape_.record_bytes, n);
    left_[slot].fetch_sub(1, std::memory_order_acq_rel);  // the last one frees the slot for the reader
  }

  // Before block slot's buffer is read into again: converts chunks that
  // are waiting meanwhile (reading is ahead), then waits for the helper to
  // finish the block's chunks it holds.
  void wait_until_converted(std::size_t slot) {
    const auto converted = [&] { return left_[slot].load(std::memory_order_acquire) == 0; };
    while (!converted()) {
      if (const auto chunk = claim()) {
        convert(*chunk);
      } else if (!spin_until(converted)) {
        std::this_thread::yield();
      }
    }
  }

  void help() {
    const auto work_or_end = [&] {
      return next_.load(std::memory_order_relaxed) < published_.load(std::memory_order_acquire) || finished_;
    };
    for (;;) {
      if (const auto chunk = claim()) {
        convert(*chunk);
        continue;
      }
      if (spin_until([&] { return next_.load(std::memory_order_relaxed) < published_.load(std::memory_order_acquire); })) {
        continue;
      }
      std::unique_lock lock(mutex_);
      wake_.wait(lock, work_or_end);
      if (finished_ && next_.load() >= published_.load()) return;
    }
  }

  const BlockPipelineShape shape_;
  const ConvertRecords& convert_;
  const std::size_t blocks_, chunks_per_block_, ring_, block_bytes_;
  std::unique_ptr<std::byte[]> buffers_;
  std::vector<std::atomic<std::size_t>> left_;  // per slot: chunks of its block not yet converted
  std::atomic<std::uint64_t> next_{0};           // the next chunk to claim
  std::atomic<std::uint64_t> published_{0};      // chunks below this are read
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;  // under mutex_: no block will be published any more
  std::thread helper_;
};

}  // namespace

bool run_block_pipeline(const BlockPipelineShape& shape, const ReadRecords& read, const ConvertRecords& convert) {
  if (shape.records == 0) return true;
  BlockPipeline pipeline(shape, convert);
  return pipeline.run(read);
}

}  // namespace brisa
