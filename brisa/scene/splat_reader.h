// Reading a splat scene from a .splat file: 32-byte records and no header.
#pragma once
#include "brisa/scene/gaussian.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// Reads records from `reader` to the end of the data. One record: position
// x, y, z and linear scale x, y, z as little-endian f32, colour red, green,
// blue and alpha as u8 (taken as the splat's colour bytes unchanged), and
// the rotation w, x, y, z as u8, each component (byte - 128) / 128 before
// normalising. Position and rotation go through the PLY conversion; the
// scale is kept as stored.
//
// Untrusted input: when the reader knows the bytes left, they must be a
// multiple of 32 before anything is reserved; a stream of unknown length is
// read record by record. Data that ends inside a record fails with
// ViewerError::Kind::SplatPartialRecord ("the data ends 5 bytes into record 3; records
// are 32 bytes"). Logs "Reading SPLAT format with N Gaussians" (info,
// "brisa::gaussian") when the count is known up front.
// More records than `max_splats` (what the caller can hold) fail with
// TooManySplats, before anything is reserved when the size is known.
qorm::Expected<Gaussians, ViewerError> parse_splat(BufferedReader& reader, std::uint64_t max_splats = kNoSplatLimit);

}  // namespace brisa
