// Reading a splat scene from a bundled SOG file: a zip archive holding
// meta.json and lossless WebP images (PlayCanvas's format, versions 2 and 3).
#pragma once
#include <cstddef>
#include <span>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

// True when `head` starts with a zip local file header ("PK\3\4").
bool has_zip_signature(std::span<const std::byte> head);

// Decodes the whole archive `bytes`.
//
// meta.json names the images of each property (files, in order) and holds
// the count, the position ranges and the codebooks. Each image has at least
// count pixels, splat i at pixel i in row-major order. Decoding:
// - means: 16 bits per axis (upper image high byte), mapped linearly onto
//   [mins, maxs] and then through sign(n) (e^|n| - 1);
// - scales: log-scale codebook indices (red, green, blue);
// - quats: version 2 the smallest three components (w, x, y, z order) in
//   red, green, blue as (b / 255 - 0.5) * sqrt 2, alpha 252 + index of the
//   largest; version 3 an exponential map, (b - 128) / 127 per axis;
// - sh0: f_dc codebook indices and the opacity byte (version 2: b / 255;
//   version 3: (b / 204)^2, kept at most 1);
// - shN (optional): per splat a palette label (16 bits in version 2, 24 in
//   3) into rows of 64 entries of the centroid image, each entry the
//   coefficients of bands 1 to `bands`, codebook indices per channel; a
//   fourth band is dropped (the program keeps three).
// The result goes through the PLY conversion.
//
// Untrusted input: member sizes, image dimensions and the count are checked
// before decoding; every failure is one ViewerError of a Sog kind naming what is wrong
// ("image quats.webp has 100 pixels for 3600 splats"). Logs "Reading SOG
// format with N Gaussians" (info, "brisa::gaussian").
// A count above `max_splats` (what the caller can hold) fails with
// TooManySplats before any image is read. meta.json is read only up to
// kMaxSogMeta bytes and kMaxSogMetaDepth levels of nesting.
qorm::Expected<Gaussians, ViewerError> parse_sog(std::span<const std::byte> bytes,
                                                 std::uint64_t max_splats = kNoSplatLimit);

// Largest meta.json read, and its deepest nesting of arrays and objects:
// real ones are a few tens of KiB and four levels deep.
inline constexpr std::uint64_t kMaxSogMeta = std::uint64_t{4} << 20;
inline constexpr int kMaxSogMetaDepth = 32;

}  // namespace brisa
