// Reading a splat scene from a compressed PLY stream: the packed layout of
// element "chunk" (per-256-splat bounds), element "vertex" (four packed uint
// words per splat) and an optional element "sh" (8-bit coefficients).
#pragma once
#include "brisa/scene/gaussian.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/ply_header.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// True when `header` has the compressed layout: an element "chunk" and an
// element "vertex" that declares "packed_position". Such files go to
// parse_compressed_ply, every other PLY file to parse_splat_ply.
bool is_compressed_ply(const PlyHeader& header);

// Reads the header and the chunk, vertex and sh elements from `reader`, which
// must be at the start of the file; elements after them are left unread.
//
// Layout: binary little-endian; the elements in the order chunk, vertex, sh
// (sh optional; no other element before them). Chunk properties are floats
// found by name: min_/max_ x, y, z and min_/max_scale_ x, y, z (required),
// min_/max_ r, g, b (optional, bounds 0 and 1 when absent); chunk i serves
// vertices 256 i to 256 i + 255. Vertex properties packed_position,
// packed_rotation, packed_scale and packed_color are uints. Element sh holds
// uchar properties f_rest_0 ... f_rest_(3n-1), n coefficients per channel
// (n at most 15), channel-major as in the plain layout.
//
// Decoding, per vertex and its chunk: position and log scale 11, 10 and 11
// bits (x from the top) scaled between the chunk's bounds; rotation: the
// index of the largest component (w, x, y, z order) in the top 2 bits, the
// three others in 10 bits each, each in [-1/sqrt 2, 1/sqrt 2], the largest
// rebuilt positive; colour bytes red, green, blue (top first) between the
// colour bounds and a linear opacity byte; each sh byte b is
// ((b + 0.5) / 256 - 0.5) * 8. The result goes through the PLY conversion.
//
// Untrusted input: every count is checked against the bytes the reader says
// remain (when it knows) before anything is reserved; every failure is one
// ViewerError of a Cply kind saying what is wrong ("element vertex declares
// 3600 splats but element chunk has 2 rows, 15 needed"). Logs "Reading
// compressed PLY format with N Gaussians" (info, "brisa::gaussian").
// A splat count above `max_splats` (what the caller can hold) fails with
// TooManySplats before anything is reserved.
qorm::Expected<Gaussians, ViewerError> parse_compressed_ply(BufferedReader& reader,
                                                            std::uint64_t max_splats = kNoSplatLimit);

}  // namespace brisa
