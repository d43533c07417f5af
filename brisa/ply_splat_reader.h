// Reading a splat scene from a PLY stream: header, vertex element, one
// Gaussian per vertex in file order.
#pragma once
#include "brisa/gaussian.h"
#include "brisa/ply_buffered_reader.h"
#include "brisa/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// Reads the header and the "vertex" element's data from `reader`, which must
// be at the start of the file, and leaves the rest unread. The vertex data
// must start right after the header.
//
// Decoding: binary little-endian files whose vertex element is exactly the
// 62 float properties of PlySplatRecord in order take a raw fast path (one
// 248-byte copy per vertex); other binary files are decoded property by
// property in either byte order, numeric types of any width converted to
// single precision; ASCII files token by token. Unknown property names are
// skipped with a warning per vertex ("Unknown property: red").
//
// Untrusted input: counts are checked against the bytes the reader says
// remain (when it knows) before anything is reserved, so a declared count the
// data cannot hold fails early with "failed to fill whole buffer". List
// properties in binary files are refused ("Expected float property, found list
// property 'name'"). Logs "Reading PLY format with N Gaussians" (info,
// "brisa::gaussian").
qorm::Expected<Gaussians, ViewerError> parse_splat_ply(BufferedReader& reader);

}  // namespace brisa
