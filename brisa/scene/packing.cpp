// pack_gaussian: spherical harmonics to "norm 8", rotation and scale to a
// half-precision covariance.
#include "brisa/scene/packing.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brisa/scene/half.h"
#include "brisa/scene/ply_memory.h"

namespace brisa {
namespace {

// clamp(round(q), 0, 255) with rounding half away from zero; NaN gives 0.
[[maybe_unused]] std::uint8_t norm8(float q) {
  if (!(q >= 0.0f)) return 0;  // negative or NaN
  if (q >= 255.0f) return 255;
  const int whole = static_cast<int>(q);
  return static_cast<std::uint8_t>(whole + (q - static_cast<float>(whole) >= 0.5f));  // q - whole is exact
}

// The 45 values are searched for their range skipping NaN, then each is
// stored as the byte norm8((v - smallest) / (largest - smallest) * 255):
// 0/0 (all values equal) and NaN values give byte 0. The SSE2 path does the
// same IEEE operations four values at a time.
void pack_sh(const Gaussian& g, PackedGaussian& out) {
  static_assert(sizeof(g.sh) == 45 * sizeof(float));
  const float* values = g.sh[0].data();  // coefficient-major, r g b
#if defined(__SSE2__)
  alignas(16) float v[48];
  std::memcpy(v, values, 45 * sizeof(float));
  v[45] = v[46] = v[47] = std::numeric_limits<float>::quiet_NaN();  // skipped by the range, never stored
  __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  for (int i = 0; i < 48; i += 4) {
    const __m128 x = _mm_load_ps(v + i);
    lo = _mm_min_ps(x, lo);  // a NaN x leaves the accumulator
    hi = _mm_max_ps(x, hi);
  }
  lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
  lo = _mm_min_ss(lo, _mm_shuffle_ps(lo, lo, 1));
  hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
  hi = _mm_max_ss(hi, _mm_shuffle_ps(hi, hi, 1));
  const float smallest = _mm_cvtss_f32(lo), largest = _mm_cvtss_f32(hi);
  const __m128 low = _mm_set1_ps(smallest), range = _mm_set1_ps(largest - smallest);
  const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
  alignas(16) std::uint8_t bytes[48];
  for (int i = 0; i < 48; i += 16) {
    __m128i words[4];
    for (int k = 0; k < 4; ++k) {
      __m128 q = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(_mm_load_ps(v + i + 4 * k), low), range), k255);
      q = _mm_and_ps(q, _mm_cmpge_ps(q, zero));  // negative and NaN become 0
      q = _mm_min_ps(q, k255);
      const __m128i whole = _mm_cvttps_epi32(q);
      const __m128 up = _mm_cmpge_ps(_mm_sub_ps(q, _mm_cvtepi32_ps(whole)), half);  // exact difference
      words[k] = _mm_sub_epi32(whole, _mm_castps_si128(up));                        // mask is -1
    }
    const __m128i shorts0 = _mm_packs_epi32(words[0], words[1]);
    const __m128i shorts1 = _mm_packs_epi32(words[2], words[3]);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(shorts0, shorts1));
  }
  std::memcpy(out.sh.data(), bytes, 45);
#else
  float smallest = std::numeric_limits<float>::infinity();
  float largest = -std::numeric_limits<float>::infinity();
  for (int i = 0; i < 45; ++i) {
    const float v = values[i];
    if (v < smallest) smallest = v;  // NaN compares false on both
    if (v > largest) largest = v;
  }
  const float range = largest - smallest;
  for (int i = 0; i < 45; ++i) out.sh[i] = norm8((values[i] - smallest) / range * 255.0f);
#endif
  out.sh_min = float_to_half(smallest);
  out.sh_max = float_to_half(largest);
  out.padding = {0, 0, 0};
}

void pack_cov3d(const Gaussian& g, PackedGaussian& out) {
  const auto [x, y, z, w] = g.rotation;
  const float r[3][3] = {
      {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
      {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
      {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
  };
  float m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * g.scale[j];
  auto sigma = [&](int i, int j) { return m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2]; };
  const float cov[6] = {sigma(0, 0), sigma(0, 1), sigma(0, 2), sigma(1, 1), sigma(1, 2), sigma(2, 2)};
  for (int i = 0; i < 6; ++i) out.cov3d[i] = float_to_half(cov[i]);
}

}  // namespace

PackedGaussian pack_gaussian(const Gaussian& gaussian) {
  PackedGaussian out;
  out.position = gaussian.position;
  out.color = gaussian.color;
  pack_sh(gaussian, out);
  pack_cov3d(gaussian, out);
  return out;
}

PackedArray::PackedArray(std::size_t count) : data_(new PackedGaussian[count]), size_(count) {
  advise_large_pages(data_.get(), count * sizeof(PackedGaussian));
}

std::vector<PackedGaussian> pack_gaussians(const Gaussians& gaussians) {
  std::vector<PackedGaussian> out;
  out.reserve(gaussians.size());
  advise_large_pages(out.data(), out.capacity() * sizeof(PackedGaussian));
  for (const Gaussian& g : gaussians) out.push_back(pack_gaussian(g));
  return out;
}

}  // namespace brisa
