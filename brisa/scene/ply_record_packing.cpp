// pack_ply_records: the portable path (one Gaussian per vertex, packed) and
// the AVX2 path (the vertex's bytes straight to its record), and the one-time
// choice between them.
#include "brisa/scene/ply_record_packing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "brisa/scene/ply_splat_record.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BRISA_RECORD_PACKING_X86 1
#else
#define BRISA_RECORD_PACKING_X86 0
#endif

namespace brisa {
namespace {

constexpr std::size_t kRecordBytes = sizeof(PlySplatRecord);

void pack_portable(const std::byte* records, std::span<PackedGaussian> out) {
  PlySplatRecord record;
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::memcpy(record.values.data(), records + i * kRecordBytes, kRecordBytes);
    out[i] = pack_gaussian(to_gaussian(record));
  }
}

#if BRISA_RECORD_PACKING_X86

// AVX2 and F16C without FMA (a fused multiply-add would round differently
// from the per-splat packer).
#define BRISA_AVX2_F16C __attribute__((target("avx2,f16c")))

// The per-splat path's arithmetic (to_gaussian, then pack_gaussian), written
// out again for the vertex's fields: the same IEEE operations in the same
// order give the same floats. Which NaN an operation passes on also depends
// on how the compiler placed its operands, so a splat whose covariance is
// NaN is packed by the per-splat path itself.

// The degree-0 spherical-harmonic constant, 0.2820948.
constexpr float kSh0 = std::bit_cast<float>(0x3E906EBBu);

// Clamps to [0, 255] and truncates toward zero; NaN gives 0.
[[gnu::always_inline]] inline std::uint8_t clamped_byte(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

// A colour channel's byte from its degree-0 coefficient: 0.5 + the SH0 term.
[[gnu::always_inline]] inline std::uint8_t channel_byte(float f_dc) {
  return clamped_byte((f_dc * kSh0 + 0.5f) * 255.0f);
}

// The alpha byte, the opacity logit's sigmoid, given exp(-opacity).
[[gnu::always_inline]] inline std::uint8_t alpha_byte(float exp_neg_opacity) {
  return clamped_byte(255.0f / (1.0f + exp_neg_opacity));
}

// The unit quaternion (x, y, z, w) of the file's rot_0..3 (w, x, y, z).
[[gnu::always_inline]] inline std::array<float, 4> unit_rotation(const float q[4]) {
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[1] / norm, q[2] / norm, q[3] / norm, q[0] / norm};
}

// Eight floats, lane by lane (the vector type without __m256's aliasing
// attribute, which a template argument would drop).
using Floats8 = float __attribute__((vector_size(32)));

template <class F>
struct Covariance {
  F values[6];
};

// Σ00, Σ01, Σ02, Σ11, Σ12, Σ22 of R S Sᵀ Rᵀ for the unit quaternion
// (x, y, z, w) and the linear scale (s0, s1, s2). F: float, or Floats8 for
// eight splats at once.
template <class F>
[[gnu::always_inline]] BRISA_AVX2_F16C inline Covariance<F> covariance(F x, F y, F z, F w, F s0, F s1, F s2) {
  const F r[3][3] = {
      {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)},
      {2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x)},
      {2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y)},
  };
  const F scale[3] = {s0, s1, s2};
  F m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * scale[j];
  Covariance<F> out;
  const int rows[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int k = 0; k < 6; ++k) {
    const int i = rows[k][0], j = rows[k][1];
    out.values[k] = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
  }
  return out;
}

// CPUID leaf 7 EBX bit 5 (AVX2) with leaf 1 ECX bits 29 (F16C) and 27
// (OSXSAVE), and the operating system saving the YMM registers (XCR0 bits 1
// and 2).
bool cpu_has_avx2_f16c() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_F16C) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    std::uint32_t xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6u) != 6u) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX2) != 0;
  }();
  return has;
}

// Byte k of the packed harmonics (coefficient-major: 3 * coefficient +
// channel) comes from byte 15 * channel + coefficient of the file's order
// (channel-major). masks[o][s] picks, for the output's 16-byte piece o,
// the bytes that input piece s holds (0x80: none); bytes 45-47 of the
// output, the record's padding, stay zero.
struct ShShuffle {
  alignas(16) std::uint8_t masks[3][3][16];
  constexpr ShShuffle() : masks{} {
    for (int o = 0; o < 3; ++o) {
      for (int s = 0; s < 3; ++s) {
        for (int b = 0; b < 16; ++b) {
          const int k = 16 * o + b;
          const int from = k < 45 ? 15 * (k % 3) + k / 3 : -1;
          masks[o][s][b] = from >= 16 * s && from < 16 * s + 16 ? static_cast<std::uint8_t>(from - 16 * s) : 0x80;
        }
      }
    }
  }
};
constexpr ShShuffle kShShuffle;

// The bits of a harmonic range end that is zero are those of whichever zero
// comes first in the per-splat packer's order; when a splat's 45 values
// hold both +0 and -0 and the smallest or largest is zero, the splat goes
// through that packer instead.
[[gnu::always_inline]] BRISA_AVX2_F16C inline bool zero_sign_ambiguous(const __m256 x[6], float smallest, float largest) {
  if (smallest != 0.0f && largest != 0.0f) return false;
  const __m256i positive = _mm256_setzero_si256();
  const __m256i negative = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::min());
  __m256i has_positive = _mm256_setzero_si256(), has_negative = _mm256_setzero_si256();
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const __m256i bits = _mm256_castps_si256(x[k]);
    has_positive = _mm256_or_si256(has_positive, _mm256_cmpeq_epi32(bits, positive));
    has_negative = _mm256_or_si256(has_negative, _mm256_cmpeq_epi32(bits, negative));
  }
  return !_mm256_testz_si256(has_positive, has_positive) && !_mm256_testz_si256(has_negative, has_negative);
}

// e^x of four floats, each the same float as std::exp gives: computed in
// double precision (relative error below 2^-41: x = k ln 2 + r, |r| <= ln 2 / 2,
// the Taylor polynomial of degree 10 in r, then 2^k) and rounded once to
// single precision. The C library's expf is within 0.502 of a unit in the
// last place, i.e. its own approximation lies within 2^-9 of a unit of the
// exact value; so where the exact value is further than that from a
// rounding boundary (halfway between two floats), both round to the same
// float. Lanes whose double result lies within 2^-7 of a unit of a
// boundary (about 1 in 64), outside [-87, 88] (results that would not be
// normal floats) or NaN take std::exp itself.
[[gnu::always_inline]] BRISA_AVX2_F16C inline __m128 exp_as_libm(__m128 x) {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d k = _mm256_round_pd(_mm256_mul_pd(xd, _mm256_set1_pd(1.4426950408889634)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // ln 2 in two parts; the first has 32 significant bits, so k times it is exact.
  const __m256d ln2_hi = _mm256_set1_pd(std::bit_cast<double>(0x3FE62E42FEE00000ull));
  const __m256d ln2_lo = _mm256_set1_pd(std::bit_cast<double>(0x3DEA39EF35793C76ull));
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(xd, _mm256_mul_pd(k, ln2_hi)), _mm256_mul_pd(k, ln2_lo));
  constexpr double kInverseFactorials[] = {1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720, 1.0 / 120,
                                           1.0 / 24,      1.0 / 6,      1.0 / 2,     1.0,        1.0};
  __m256d p = _mm256_set1_pd(kInverseFactorials[0]);
#pragma GCC unroll 10
  for (int i = 1; i < 11; ++i) p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(kInverseFactorials[i]));
  // Times 2^k: k added to the exponent field (p is in [0.7, 1.5], k in [-126, 127]).
  const __m256i k64 = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
  const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(p), _mm256_slli_epi64(k64, 52));
  const __m128 result = _mm256_cvtpd_ps(_mm256_castsi256_pd(bits));

  // The 29 bits that single precision drops: halfway is 2^28.
  const __m256i dropped = _mm256_and_si256(bits, _mm256_set1_epi64x((1ll << 29) - 1));
  const __m256i offset = _mm256_sub_epi64(dropped, _mm256_set1_epi64x((1ll << 28) - (1ll << 22)));
  const __m256i near_halfway = _mm256_and_si256(_mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-1)),
                                                _mm256_cmpgt_epi64(_mm256_set1_epi64x(2ll << 22), offset));
  const __m128 in_range = _mm_and_ps(_mm_cmp_ps(x, _mm_set1_ps(-87.0f), _CMP_GE_OQ),
                                     _mm_cmp_ps(x, _mm_set1_ps(88.0f), _CMP_LE_OQ));
  const int near_mask = _mm256_movemask_pd(_mm256_castsi256_pd(near_halfway));
  const int exact = _mm_movemask_ps(in_range) & ~near_mask;
  if (exact == 0xF) return result;
  alignas(16) float in[4], out[4];
  _mm_store_ps(in, x);
  _mm_store_ps(out, result);
  for (int i = 0; i < 4; ++i) {
    if ((exact & (1 << i)) == 0) out[i] = std::exp(in[i]);
  }
  return _mm_load_ps(out);
}

// A vertex's harmonics as the per-splat packer stores them: the 45 bytes in
// coefficient-major order followed by the three zero padding bytes (48
// bytes, the record's bytes 20-67), and the range ends. Each byte takes that
// packer's IEEE operations lane by lane (range skipping NaN, (v - smallest)
// / range * 255, rounded half away from zero, clamped). `exact` is false
// when the range's zero sign depends on the order of the search (see
// zero_sign_ambiguous): the splat is then the per-splat packer's.
struct Harmonics {
  __m128i bytes[3];
  float smallest, largest;
  bool exact;
};

[[gnu::always_inline]] BRISA_AVX2_F16C inline Harmonics harmonics_avx2(const float* values) {
  const __m256 nan = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
  __m256 x[6];
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) x[k] = _mm256_loadu_ps(values + PlySplatRecord::kFrest + 8 * k);
  x[5] = _mm256_blend_ps(x[5], nan, 0xE0);  // lanes 5-7 hold opacity and scales, not harmonics

  __m256 lo = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  __m256 hi = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    lo = _mm256_min_ps(x[k], lo);  // a NaN x leaves the accumulator
    hi = _mm256_max_ps(x[k], hi);
  }
  __m128 lo4 = _mm_min_ps(_mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1));
  __m128 hi4 = _mm_max_ps(_mm256_castps256_ps128(hi), _mm256_extractf128_ps(hi, 1));
  lo4 = _mm_min_ps(lo4, _mm_movehl_ps(lo4, lo4));
  lo4 = _mm_min_ss(lo4, _mm_shuffle_ps(lo4, lo4, 1));
  hi4 = _mm_max_ps(hi4, _mm_movehl_ps(hi4, hi4));
  hi4 = _mm_max_ss(hi4, _mm_shuffle_ps(hi4, hi4, 1));
  Harmonics out;
  out.smallest = _mm_cvtss_f32(lo4);
  out.largest = _mm_cvtss_f32(hi4);
  out.exact = !zero_sign_ambiguous(x, out.smallest, out.largest);

  // Every value lies in [smallest, largest], so q lies in [0, 255] (rounding
  // is monotonic) or is NaN (0/0, inf/inf, a NaN value): max(q, 0) takes NaN
  // to 0 and no upper clamp is needed. On [0, 255], truncating q + (0.5 less
  // one unit) rounds exactly as norm8 does (checked over every float there);
  // q + 0.5 would round 0.49999997 up.
  const __m256 low = _mm256_set1_ps(out.smallest), range = _mm256_set1_ps(out.largest - out.smallest);
  const __m256 k255 = _mm256_set1_ps(255.0f), zero = _mm256_setzero_ps();
  const __m256 below_half = _mm256_set1_ps(std::bit_cast<float>(0x3EFFFFFFu));
  __m256i words[6];
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const __m256 q = _mm256_max_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(x[k], low), range), k255), zero);
    words[k] = _mm256_cvttps_epi32(_mm256_add_ps(q, below_half));
  }
  // Words to bytes in the file's order: the packs work within 128-bit lanes,
  // the permutation puts the 4-byte groups back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i first32 = _mm256_permutevar8x32_epi32(
      _mm256_packus_epi16(_mm256_packs_epi32(words[0], words[1]), _mm256_packs_epi32(words[2], words[3])), order);
  const __m256i last16 = _mm256_permutevar8x32_epi32(
      _mm256_packus_epi16(_mm256_packs_epi32(words[4], words[5]), _mm256_setzero_si256()), order);
  const __m128i in[3] = {_mm256_castsi256_si128(first32), _mm256_extracti128_si256(first32, 1),
                         _mm256_castsi256_si128(last16)};
#pragma GCC unroll 3
  for (int o = 0; o < 3; ++o) {
    __m128i piece = _mm_setzero_si128();
#pragma GCC unroll 3
    for (int s = 0; s < 3; ++s) {
      const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kShShuffle.masks[o][s]));
      piece = _mm_or_si128(piece, _mm_shuffle_epi8(in[s], mask));
    }
    out.bytes[o] = piece;
  }
  return out;
}

// One vertex, the colour, rotation, scale and covariance by the expressions
// above on single values; the eight halves (covariance, harmonic range) come
// from one F16C conversion, which rounds as float_to_half does. For the
// vertices left over after the groups of eight.
[[gnu::always_inline]] BRISA_AVX2_F16C inline void pack_one_avx2(const std::byte* record, PackedGaussian& out) {
  const auto* values = reinterpret_cast<const float*>(record);  // read only through vector loads
  const Harmonics harmonics = harmonics_avx2(values);
  float f_dc[3];
  std::memcpy(f_dc, record + PlySplatRecord::kFdc * sizeof(float), sizeof f_dc);
  float rotation[4];
  std::memcpy(rotation, record + PlySplatRecord::kRot * sizeof(float), sizeof rotation);
  // exp(-opacity), then the three scales' exp.
  alignas(16) float e[4];
  const __m128 opacity_scales = _mm_loadu_ps(values + PlySplatRecord::kOpacity);
  _mm_store_ps(e, exp_as_libm(_mm_xor_ps(opacity_scales, _mm_setr_ps(-0.0f, 0.0f, 0.0f, 0.0f))));
  const auto [x, y, z, w] = unit_rotation(rotation);
  const Covariance<float> covariances = covariance(x, y, z, w, e[1], e[2], e[3]);
  const float* cov = covariances.values;

  const __m256 to_halve = _mm256_setr_ps(cov[0], cov[1], cov[2], cov[3], cov[4], cov[5], harmonics.smallest,
                                         harmonics.largest);
  if (!harmonics.exact || _mm256_movemask_ps(_mm256_cmp_ps(to_halve, to_halve, _CMP_UNORD_Q)) != 0) {
    pack_portable(record, std::span(&out, 1));
    return;
  }
  const __m128i halves = _mm256_cvtps_ph(to_halve, _MM_FROUND_TO_NEAREST_INT);
  // Assembled in a register: bytes stored one by one and read back as a
  // word would stall the load.
  const std::uint32_t color_bits =
      std::uint32_t{channel_byte(f_dc[0])} | std::uint32_t{channel_byte(f_dc[1])} << 8 |
      std::uint32_t{channel_byte(f_dc[2])} << 16 | std::uint32_t{alpha_byte(e[0])} << 24;
  const __m128i position_color =
      _mm_insert_epi32(_mm_castps_si128(_mm_loadu_ps(values)), static_cast<int>(color_bits), 3);

  // 80 bytes: position and colour | range halves, harmonics 0-11 | 12-27 |
  // 28-43 | 44, padding, covariance halves.
  const __m128i* sh = harmonics.bytes;
  auto* dst = reinterpret_cast<__m128i*>(&out);
  _mm_storeu_si128(dst + 0, position_color);
  _mm_storeu_si128(dst + 1, _mm_alignr_epi8(sh[0], halves, 12));
  _mm_storeu_si128(dst + 2, _mm_alignr_epi8(sh[1], sh[0], 12));
  _mm_storeu_si128(dst + 3, _mm_alignr_epi8(sh[2], sh[1], 12));
  _mm_storeu_si128(dst + 4, _mm_alignr_epi8(halves, sh[2], 12));
}

// e^x of eight floats, as exp_as_libm.
[[gnu::always_inline]] BRISA_AVX2_F16C inline __m256 exp8_as_libm(__m256 x) {
  return _mm256_set_m128(exp_as_libm(_mm256_extractf128_ps(x, 1)), exp_as_libm(_mm256_castps256_ps128(x)));
}

// The byte of clamped_byte for eight values.
[[gnu::always_inline]] BRISA_AVX2_F16C inline __m256i clamped_bytes(__m256 v) {
  const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);  // false for NaN
  return _mm256_cvttps_epi32(_mm256_and_ps(_mm256_min_ps(v, _mm256_set1_ps(255.0f)), positive));
}

// Eight vertices: the harmonics one by one, then the colour, rotation,
// scale and covariance of all eight at once, lane j the expressions above
// for vertex j, the halves transposed back to one row per vertex.
[[gnu::always_inline]] BRISA_AVX2_F16C inline void pack_eight_avx2(const std::byte* records, PackedGaussian* out) {
  alignas(32) float smallest[8], largest[8];
  unsigned redo = 0;  // vertices for the per-splat packer
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const Harmonics h = harmonics_avx2(reinterpret_cast<const float*>(records + j * kRecordBytes));
    smallest[j] = h.smallest;
    largest[j] = h.largest;
    redo |= h.exact ? 0u : 1u << j;
    std::byte* bytes = reinterpret_cast<std::byte*>(out + j) + offsetof(PackedGaussian, sh);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * k), h.bytes[k]);
  }

  // Opacity, scales and rotation of the eight, one field per vector.
  __m256 t[8];
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    t[j] = _mm256_loadu_ps(reinterpret_cast<const float*>(records + j * kRecordBytes) + PlySplatRecord::kOpacity);
  }
  __m256 u[8], v[8], field[8];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    u[2 * k] = _mm256_unpacklo_ps(t[2 * k], t[2 * k + 1]);
    u[2 * k + 1] = _mm256_unpackhi_ps(t[2 * k], t[2 * k + 1]);
  }
#pragma GCC unroll 2
  for (int k = 0; k < 2; ++k) {
    v[4 * k + 0] = _mm256_shuffle_ps(u[4 * k], u[4 * k + 2], 0x44);
    v[4 * k + 1] = _mm256_shuffle_ps(u[4 * k], u[4 * k + 2], 0xEE);
    v[4 * k + 2] = _mm256_shuffle_ps(u[4 * k + 1], u[4 * k + 3], 0x44);
    v[4 * k + 3] = _mm256_shuffle_ps(u[4 * k + 1], u[4 * k + 3], 0xEE);
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    field[k] = _mm256_permute2f128_ps(v[k], v[k + 4], 0x20);
    field[k + 4] = _mm256_permute2f128_ps(v[k], v[k + 4], 0x31);
  }
  const __m256 exp_neg_opacity = exp8_as_libm(_mm256_xor_ps(field[0], _mm256_set1_ps(-0.0f)));
  const __m256 scale[3] = {exp8_as_libm(field[1]), exp8_as_libm(field[2]), exp8_as_libm(field[3])};
  const __m256 q[4] = {field[4], field[5], field[6], field[7]};  // w, x, y, z
  const __m256 norm = _mm256_sqrt_ps(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  const Covariance<Floats8> covariances = covariance<Floats8>(q[1] / norm, q[2] / norm, q[3] / norm, q[0] / norm,
                                                              scale[0], scale[1], scale[2]);
  const Floats8* cov = covariances.values;

  __m128i rows[8];
  __m256 nan_lanes = _mm256_setzero_ps();
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    nan_lanes = _mm256_or_ps(nan_lanes, _mm256_cmp_ps(cov[k], cov[k], _CMP_UNORD_Q));
    rows[k] = _mm256_cvtps_ph(cov[k], _MM_FROUND_TO_NEAREST_INT);
  }
  redo |= static_cast<unsigned>(_mm256_movemask_ps(nan_lanes));
  rows[6] = _mm256_cvtps_ph(_mm256_load_ps(smallest), _MM_FROUND_TO_NEAREST_INT);
  rows[7] = _mm256_cvtps_ph(_mm256_load_ps(largest), _MM_FROUND_TO_NEAREST_INT);
  // Transposed: halves[j] holds vertex j's covariance and range halves.
  __m128i a[8], b[8], halves[8];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    a[k] = _mm_unpacklo_epi16(rows[2 * k], rows[2 * k + 1]);
    a[k + 4] = _mm_unpackhi_epi16(rows[2 * k], rows[2 * k + 1]);
  }
#pragma GCC unroll 2
  for (int k = 0; k < 2; ++k) {
    b[4 * k + 0] = _mm_unpacklo_epi32(a[4 * k], a[4 * k + 1]);
    b[4 * k + 1] = _mm_unpackhi_epi32(a[4 * k], a[4 * k + 1]);
    b[4 * k + 2] = _mm_unpacklo_epi32(a[4 * k + 2], a[4 * k + 3]);
    b[4 * k + 3] = _mm_unpackhi_epi32(a[4 * k + 2], a[4 * k + 3]);
  }
#pragma GCC unroll 2
  for (int k = 0; k < 2; ++k) {
    halves[4 * k + 0] = _mm_unpacklo_epi64(b[4 * k], b[4 * k + 2]);
    halves[4 * k + 1] = _mm_unpackhi_epi64(b[4 * k], b[4 * k + 2]);
    halves[4 * k + 2] = _mm_unpacklo_epi64(b[4 * k + 1], b[4 * k + 3]);
    halves[4 * k + 3] = _mm_unpackhi_epi64(b[4 * k + 1], b[4 * k + 3]);
  }

  const __m256i index = _mm256_setr_epi32(0, 62, 124, 186, 248, 310, 372, 434);  // floats per vertex: 62
  const auto* first = reinterpret_cast<const float*>(records);
  __m256i color = clamped_bytes(_mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_set1_ps(1.0f) + exp_neg_opacity));
#pragma GCC unroll 3
  for (int c = 2; c >= 0; --c) {
    const __m256 f_dc = _mm256_i32gather_ps(first + PlySplatRecord::kFdc + c, index, 4);
    const __m256i channel = clamped_bytes((f_dc * _mm256_set1_ps(kSh0) + _mm256_set1_ps(0.5f)) * _mm256_set1_ps(255.0f));
    color = _mm256_or_si256(_mm256_slli_epi32(color, 8), channel);
  }
  alignas(32) std::uint32_t colors[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(colors), color);

#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const auto* values = reinterpret_cast<const float*>(records + j * kRecordBytes);
    auto* bytes = reinterpret_cast<std::byte*>(out + j);
    const __m128i position_color =
        _mm_insert_epi32(_mm_castps_si128(_mm_loadu_ps(values)), static_cast<int>(colors[j]), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), position_color);
    _mm_storeu_si32(bytes + offsetof(PackedGaussian, sh_min), _mm_srli_si128(halves[j], 12));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + offsetof(PackedGaussian, cov3d)), halves[j]);
    _mm_storeu_si32(bytes + offsetof(PackedGaussian, cov3d) + 8, _mm_srli_si128(halves[j], 8));
  }
  for (; redo != 0; redo &= redo - 1) {
    const int j = std::countr_zero(redo);
    pack_portable(records + j * kRecordBytes, std::span(out + j, 1));
  }
}

BRISA_AVX2_F16C void pack_avx2(const std::byte* records, std::span<PackedGaussian> out) {
  PackedGaussian* dst = out.data();
  const std::size_t n = out.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) pack_eight_avx2(records + i * kRecordBytes, dst + i);
  for (; i < n; ++i) pack_one_avx2(records + i * kRecordBytes, dst[i]);
}

BRISA_AVX2_F16C void exp_avx2(std::span<const float> in, std::span<float> out) {
  std::size_t i = 0;
  for (; i + 4 <= in.size(); i += 4) _mm_storeu_ps(out.data() + i, exp_as_libm(_mm_loadu_ps(in.data() + i)));
  for (; i < in.size(); ++i) {
    alignas(16) float lane[4] = {in[i], 0, 0, 0};
    _mm_store_ps(lane, exp_as_libm(_mm_load_ps(lane)));
    out[i] = lane[0];
  }
}

#else
bool cpu_has_avx2_f16c() { return false; }
void exp_avx2(std::span<const float> in, std::span<float> out) {
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = std::exp(in[i]);
}
void pack_avx2(const std::byte* records, std::span<PackedGaussian> out) { pack_portable(records, out); }
#endif

}  // namespace

namespace {

// The AVX2 path's exponential matches std::exp only where the C library's
// expf is as close as glibc's (within 0.502 of a unit): checked once on
// 16384 values spread over the computed range, the path is not offered
// when any differs.
bool avx2_path_usable() {
  static const bool usable = [] {
    if (!cpu_has_avx2_f16c()) return false;
    std::vector<float> in;
    const std::uint32_t low = std::bit_cast<std::uint32_t>(-87.0f), high = std::bit_cast<std::uint32_t>(88.0f);
    for (std::uint32_t k = 0; k < 8192; ++k) {
      in.push_back(std::bit_cast<float>(low - k * ((low - 0x80000000u) / 8192)));  // -87 up to -0
      in.push_back(std::bit_cast<float>(high - k * (high / 8192)));               // 88 down to 0
    }
    std::vector<float> out(in.size());
    exp_avx2(in, out);
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(std::exp(in[i]))) return false;
    }
    return true;
  }();
  return usable;
}

}  // namespace

bool record_packing_available(RecordPackingPath path) {
  return path == RecordPackingPath::Portable || avx2_path_usable();
}

RecordPackingPath best_record_packing() {
  return avx2_path_usable() ? RecordPackingPath::Avx2 : RecordPackingPath::Portable;
}

void pack_ply_records(RecordPackingPath path, const std::byte* records, std::span<PackedGaussian> out) {
  if (path == RecordPackingPath::Avx2) {
    pack_avx2(records, out);
  } else {
    pack_portable(records, out);
  }
}

void record_packing_exp(std::span<const float> in, std::span<float> out) { exp_avx2(in, out); }

}  // namespace brisa
