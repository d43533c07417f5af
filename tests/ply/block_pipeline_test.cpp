// Reading blocks on one thread while two convert (run_block_pipeline): every
// record converted once, from the right bytes, for runs whose last block or
// chunk is short; the reader never more than the ring ahead of the
// conversion; both threads convert when the other side is slow; a failed
// read stops the run after the blocks before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "brisa/scene/ply_block_pipeline.h"

namespace {

using namespace std::chrono_literals;

struct Case {
  const char* what;
  brisa::BlockPipelineShape shape;
  std::chrono::microseconds read_pause{0};     // per block read
  std::chrono::microseconds convert_pause{0};  // per chunk converted
  std::size_t failing_block = SIZE_MAX;        // the read of this block fails
};

struct Outcome {
  bool complete = false;
  std::unique_ptr<std::atomic<int>[]> converted;  // per record: how often
  std::size_t wrong_bytes = 0, overtaken = 0, blocks_read = 0;
  std::atomic<std::size_t> chunks_by_reader{0}, chunks_by_helper{0};
};

// Record i holds i as 8 bytes.
void run(const Case& c, Outcome& out) {
  const auto& shape = c.shape;
  out.converted.reset(new std::atomic<int>[shape.records]());
  const std::thread::id reader = std::this_thread::get_id();
  std::uint64_t next = 0;
  std::atomic<std::size_t> wrong{0};
  out.complete = brisa::run_block_pipeline(
      shape,
      [&](std::span<std::byte> dst) {
        const std::size_t block = out.blocks_read;
        if (block == c.failing_block) return false;
        // The block this read overwrites in the ring is fully converted.
        if (block >= shape.ring_blocks) {
          const std::uint64_t begin = (block - shape.ring_blocks) * shape.block_records;
          for (std::uint64_t i = begin; i < begin + shape.block_records; ++i) {
            if (out.converted[i].load() != 1) ++out.overtaken;
          }
        }
        EXPECT_EQ(dst.size() % shape.record_bytes, 0u);
        for (std::size_t at = 0; at < dst.size(); at += shape.record_bytes, ++next) {
          std::memcpy(dst.data() + at, &next, sizeof next);
        }
        ++out.blocks_read;
        std::this_thread::sleep_for(c.read_pause);
        return true;
      },
      [&](std::uint64_t first, const std::byte* records, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
          std::uint64_t value = 0;
          std::memcpy(&value, records + k * shape.record_bytes, sizeof value);
          if (value != first + k) ++wrong;
          if (first + k < shape.records) out.converted[first + k].fetch_add(1);
        }
        (std::this_thread::get_id() == reader ? out.chunks_by_reader : out.chunks_by_helper).fetch_add(1);
        std::this_thread::sleep_for(c.convert_pause);
      });
  out.wrong_bytes = wrong.load();
}

brisa::BlockPipelineShape shape(std::uint64_t records, std::size_t block, std::size_t chunk, std::size_t ring) {
  return {.records = records, .record_bytes = 8, .block_records = block, .chunk_records = chunk, .ring_blocks = ring};
}

TEST(BlockPipeline, EveryRecordConvertedOnceFromItsBytes) {
  const Case cases[] = {
      {"blocks of whole chunks", shape(1000, 100, 20, 4)},
      {"short last chunk in every block", shape(1050, 100, 30, 4)},
      {"short last block", shape(1037, 100, 30, 3)},
      {"ring larger than the run", shape(150, 100, 64, 8)},
      {"one record", shape(1, 100, 10, 4)},
      {"chunk larger than a block", shape(500, 50, 64, 2)},
      {"ring of one block", shape(777, 64, 16, 1)},
      {"many small blocks, fast", shape(200000, 1000, 32, 4)},
      {"slow reader", shape(2000, 100, 10, 4), 300us},
      {"slow conversion", shape(2000, 100, 10, 4), 0us, 100us},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out;
    run(c, out);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.wrong_bytes, 0u);
    EXPECT_EQ(out.overtaken, 0u);
    std::size_t not_once = 0;
    for (std::uint64_t i = 0; i < c.shape.records; ++i) not_once += out.converted[i].load() != 1;
    EXPECT_EQ(not_once, 0u);
  }
}

// A disk slower than the conversion leaves the helper converting while the
// reader waits for it; a conversion slower than the disk has the reader
// convert once the ring is full.
TEST(BlockPipeline, TheSideThatWaitsLeavesTheOtherToConvert) {
  Outcome slow_read;
  run({"slow reader", shape(2000, 100, 10, 4), 2ms}, slow_read);
  EXPECT_GT(slow_read.chunks_by_helper.load(), slow_read.chunks_by_reader.load());

  // 200 chunks: the two threads share them about evenly, where a reader
  // that only helped once everything was read would take at most the
  // ring's 40 chunks' half.
  Outcome slow_conversion;
  run({"slow conversion", shape(2000, 100, 10, 4), 0us, 200us}, slow_conversion);
  EXPECT_GT(slow_conversion.chunks_by_reader.load(), 50u);
  EXPECT_GT(slow_conversion.chunks_by_helper.load(), 50u);
}

TEST(BlockPipeline, AFailedReadStopsAfterTheBlocksBeforeIt) {
  for (const std::size_t failing : {std::size_t{0}, std::size_t{3}, std::size_t{9}}) {
    SCOPED_TRACE(failing);
    const Case c{"failing", shape(1000, 100, 30, 4), 0us, 0us, failing};
    Outcome out;
    run(c, out);
    EXPECT_FALSE(out.complete);
    EXPECT_EQ(out.blocks_read, failing);
    for (std::uint64_t i = 0; i < c.shape.records; ++i) {
      ASSERT_EQ(out.converted[i].load(), i < failing * 100 ? 1 : 0) << "record " << i;
    }
  }
}

}  // namespace
