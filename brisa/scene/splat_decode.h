// Small pieces shared by the readers of the packed splat formats (compressed
// PLY, SPZ, SOG, .splat): little-endian loads, the inverse of the logistic
// function, and the bounds every reader checks before allocating.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/ply_splat_record.h"

namespace brisa::splat_decode {

static_assert(std::endian::native == std::endian::little, "the packed formats are read as little-endian");

// Most splats any packed reader accepts: the loaded scene alone would need
// 256 million x sizeof(Gaussian) bytes (about 56 GiB) beyond that.
inline constexpr std::uint64_t kMaxSplats = std::uint64_t{1} << 28;

// The degree-0 spherical-harmonics constant the PLY conversion uses.
inline constexpr float kC0 = std::bit_cast<float>(0x3E906EBBu);

template <class T>
T load(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The logit of an opacity in [0, 1]: 0 gives -inf and 1 gives +inf, which
// the conversion turns back into alpha 0 and 255.
inline float logit(float a) { return std::log(a / (1.0f - a)); }

// The f_dc coefficient whose colour term 0.5 + f_dc * C0 equals `colour`.
inline float dc_from_colour(float colour) { return (colour - 0.5f) / kC0; }

// Stores coefficient k (0-14, basis function k + 1) of channel c in the
// PLY field it comes from: f_rest_(15 c + k).
inline void set_rest(PlySplatRecord& r, int channel, int k, float value) {
  r.values[PlySplatRecord::kFrest + 15 * channel + k] = value;
}

inline std::string count_text(std::uint64_t n) { return std::to_string(n); }

}  // namespace brisa::splat_decode
