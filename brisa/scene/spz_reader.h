// Reading a splat scene from an SPZ file (Niantic's packed format): versions
// 2 and 3 (one gzip stream) and version 4 (a 32-byte header starting "NGSP",
// a table of contents and zstd-compressed attribute streams).
#pragma once
#include <cstddef>
#include <span>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// True when `head` (the file's first bytes) starts like an SPZ file: the
// magic "NGSP" (version 4) or the gzip signature 1f 8b (versions 2 and 3).
bool has_spz_signature(std::span<const std::byte> head);

// Decodes the whole file `bytes`.
//
// Layout: a header of magic, version, splat count (u32 each), SH degree,
// fractional bits, flags and, in version 4, stream count (u8 each) and the
// offset of the table of contents (u32). Version 4: per stream a compressed
// and an uncompressed size (u64 each), then the zstd streams; versions 2 and
// 3: the 16-byte header and the attributes inside one gzip stream. The
// attributes, for all splats in turn: positions (3 x 24-bit signed fixed
// point), opacities (u8), colours (3 x u8), log scales (3 x u8), rotations
// (version 2: x y z as u8, w rebuilt; 3 and 4: the smallest three components
// in 10 bits each under a 2-bit index of the largest, one u32) and the SH
// coefficients (u8 each, colour the inner axis). SH degree 4 is read and its
// fourth band dropped (the program keeps three).
//
// Decoding: position = value / 2^fractional bits; opacity = byte / 255;
// f_dc = (byte / 255 - 0.5) / 0.15; log scale = byte / 16 - 10; each SH
// coefficient (byte - 128) / 128; the result goes through the PLY
// conversion. Extension records (flag 2) are skipped.
//
// Untrusted input: the header's counts must agree with the sizes in the
// table of contents and with the bytes present before anything is allocated;
// decompression stops at the size the count implies. Every failure is one
// ViewerError of an Spz kind naming what is wrong ("version 7 is not
// supported (2, 3 and 4 are)"). Logs "Reading SPZ format with N Gaussians" (info,
// "brisa::gaussian").
// A count above `max_splats` (what the caller can hold) fails with
// TooManySplats before anything is inflated.
qorm::Expected<Gaussians, ViewerError> parse_spz(std::span<const std::byte> bytes,
                                                 std::uint64_t max_splats = kNoSplatLimit);

}  // namespace brisa
