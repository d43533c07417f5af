// Packing whole runs of plain-layout PLY vertices (the 62 floats of
// PlySplatRecord, as binary little-endian files of that layout store them)
// straight into the 80-byte GPU records, without a Gaussian in between.
#pragma once
#include <cstddef>
#include <span>

#include "brisa/scene/packing.h"

namespace brisa {

// How a run of vertices is packed. Every path gives the same bytes.
enum class RecordPackingPath {
  Portable,  // pack_gaussian(to_gaussian(record)) per vertex
  Avx2,      // AVX2 and F16C: the harmonics 8 values at a time, halves by the instruction
};

// True when `path` can run here (checked once): the AVX2 path needs the
// instructions, and a C library whose expf agrees with its exponential.
bool record_packing_available(RecordPackingPath path);

// The fastest path this processor has.
RecordPackingPath best_record_packing();

// Packs `out.size()` vertices starting at `records` (248 bytes each, any
// alignment; the caller provides all of them) into `out`: exactly the bytes
// of pack_gaussian(to_gaussian(record)) for each, whatever the values (NaN,
// infinities and subnormals included). Precondition:
// record_packing_available(path).
void pack_ply_records(RecordPackingPath path, const std::byte* records, std::span<PackedGaussian> out);

// The same on the fastest path.
inline void pack_ply_records(const std::byte* records, std::span<PackedGaussian> out) {
  pack_ply_records(best_record_packing(), records, out);
}

// The exponential the AVX2 path uses, over `in` into `out` (same size):
// each result is std::exp's float. Exposed for tests. Precondition:
// record_packing_available(RecordPackingPath::Avx2).
void record_packing_exp(std::span<const float> in, std::span<float> out);

}  // namespace brisa
