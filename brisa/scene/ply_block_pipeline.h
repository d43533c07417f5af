// Reading a run of fixed-size records in blocks on the calling thread while
// a second thread converts the blocks already read, chunk by chunk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace brisa {

struct BlockPipelineShape {
  std::uint64_t records = 0;        // records in the run
  std::size_t record_bytes = 0;     // bytes per record
  std::size_t block_records = 0;    // records per read (the last block may be shorter)
  std::size_t chunk_records = 0;    // records per conversion call (a block's last chunk may be shorter)
  std::size_t ring_blocks = 4;      // blocks read ahead of the conversion, at most
};

// Fills `dst` (one block's bytes) with the next records; false stops the
// run (the caller keeps its own account of why).
using ReadRecords = std::function<bool(std::span<std::byte> dst)>;
// Converts `n` records starting at record `first` of the run, their bytes at
// `records`. Called from both threads at once, for distinct records.
using ConvertRecords = std::function<void(std::uint64_t first, const std::byte* records, std::size_t n)>;

// Reads the run's blocks in order into a ring of `ring_blocks` buffers on
// the calling thread, and converts every block read, a chunk at a time, on
// a helper thread and, whenever the ring is full (reading is ahead) or
// everything is read, on the calling thread too: a slow disk keeps the
// helper converting while this thread waits for it, a fast one has both
// threads converting. Returns false when a read returned false; the chunks
// of the blocks read before it are converted all the same, and none after.
// Every conversion has finished when this returns. When no second thread
// can be started, the calling thread converts every block itself.
bool run_block_pipeline(const BlockPipelineShape& shape, const ReadRecords& read, const ConvertRecords& convert);

}  // namespace brisa
