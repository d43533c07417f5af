// Reading a splat scene from a PLY stream: header, vertex element, one
// Gaussian per vertex in file order.
#pragma once
#include <cstdint>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// Reads the header and the "vertex" element's data from `reader`, which must
// be at the start of the file, and leaves the rest unread. Elements declared
// before "vertex" are passed over when their size is fixed (binary data
// without list properties) and refused otherwise.
//
// Decoding: binary little-endian files whose vertex element is exactly the
// 62 float properties of PlySplatRecord in order take a raw fast path (one
// 248-byte copy per vertex); other binary files are decoded property by
// property in either byte order, numeric types of any width converted to
// single precision; ASCII files token by token. The SH degree follows the
// number of "f_rest_<k>" properties (0, 9, 24 or 45 for degrees 0 to 3, any
// other count refused), each channel's coefficients in turn; the record's
// higher bands stay zero. Unknown property names are skipped with one warning
// per name and file ("Unknown property: red"). The packed "compressed" splat
// layout (a "chunk" element, "packed_*" vertex properties) is refused with
// "the compressed PLY layout is read by the compressed PLY reader".
//
// Untrusted input: counts are checked against the bytes the reader says
// remain (when it knows) before anything is reserved, so a declared count the
// data cannot hold fails early with "failed to fill whole buffer". List
// properties in binary files are refused ("Expected float property, found list
// property 'name'"). Logs "Reading PLY format with N Gaussians" (info,
// "brisa::gaussian"). A vertex count above `max_splats` (what the caller can
// hold) is refused with TooManySplats before anything is reserved. ASCII
// lines are capped at kMaxPlyHeaderLine bytes, and ASCII data that ends early
// fails with AsciiDataEnds ("the data ends after 2 of 5 vertices").
qorm::Expected<Gaussians, ViewerError> parse_splat_ply(BufferedReader& reader,
                                                       std::uint64_t max_splats = kNoSplatLimit);

// The same read, each splat packed (pack_gaussian) straight into `storage`
// instead of being kept: the same errors, log lines and records as
// pack_gaussians(parse_splat_ply(reader)), without the loaded splats in
// between. Returns the splat count. Files of the 62-property layout are read
// in blocks of about 1 MiB whose bytes are packed straight into the storage
// (pack_ply_records), on two threads when there are several blocks and a
// second core (reading up to four blocks ahead, run_block_pipeline); other binary files are decoded vertex by vertex and packed
// 256 at a time. The storage is asked for once the header has
// passed its checks; for ASCII files and streams of unknown length, only
// after the last vertex was read (the splats are gathered until then). A
// storage that fails fails the read with the out-of-memory text.
qorm::Expected<std::uint64_t, ViewerError> parse_splat_ply_packed(BufferedReader& reader,
                                                                 const PackedStorage& storage,
                                                                 std::uint64_t max_splats = kNoSplatLimit);

}  // namespace brisa
