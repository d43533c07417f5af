// GPU packing of splats: golden bytes of the 80-byte record, the edge cases
// of the norm-8 harmonics and half covariance, and the buffer layout.
#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "brisa/scene/half.h"
#include "brisa/scene/packing.h"

namespace {

// Pins the packed record that pack_gaussian produces, first by member offsets and exact bytes,
// then by hand-worked edge cases. Two randomized tests with fixed seeds follow: one unpacks
// records on the CPU and bounds the error, the other checks range, end bytes and ordering without
// assuming a rounding rule. The last test checks that pack_gaussians stores the records without
// gaps. Harmonics are numbered 0 to 44 throughout, value i being channel i % 3 of coefficient i /
// 3.
static_assert(offsetof(brisa::PackedGaussian, color) == 12);
static_assert(offsetof(brisa::PackedGaussian, sh_min) == 16);
static_assert(offsetof(brisa::PackedGaussian, sh_max) == 18);
static_assert(offsetof(brisa::PackedGaussian, sh) == 20);
// The 45 value bytes end at 20 + 45 = 65; three bytes of padding bring the covariance to 68, a
// multiple of 4. Its six halves then end the record at 80.
static_assert(offsetof(brisa::PackedGaussian, padding) == 65);
static_assert(offsetof(brisa::PackedGaussian, cov3d) == 68);

// The rotation is stored with its scalar part last, so the default is the identity and the
// covariance is diagonal, holding the squared scales.
brisa::Gaussian splat(std::array<float, 3> scale, std::array<float, 4> rotation = {0, 0, 0, 1}, float sh_fill = 0.0f) {
  brisa::Gaussian g{};
  g.rotation = rotation;
  g.scale = scale;
  for (auto& c : g.sh) c = {sh_fill, sh_fill, sh_fill};
  return g;
}

std::vector<std::uint8_t> bytes_of(const brisa::PackedGaussian& p) {
  std::vector<std::uint8_t> b(sizeof p);
  std::memcpy(b.data(), &p, sizeof p);
  return b;
}

TEST(Packing, GoldenBytes) {
  brisa::Gaussian g = splat({2, 3, 4});
  g.position = {1, 2, 3};
  g.color = {10, 20, 30, 40};
  g.sh[0] = {-1, 1, 0};
  std::vector<std::uint8_t> expected = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
                                        10,   20,   30,   40,   0x00, 0xbc, 0x00, 0x3c, 0,    255};
  expected.insert(expected.end(), 43, 128);  // the zeros, halfway between -1 and 1 (127.5 rounds up)
  expected.insert(expected.end(), 3, 0);
  // Six halves, low byte first, in the order xx, xy, xz, yy, yz, zz: scales 2, 3 and 4 give 4
  // (0x4400), 9 (0x4880) and 16 (0x4C00) on the diagonal.
  for (std::uint8_t b : {0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0x80, 0x48, 0x00, 0x00, 0x00, 0x4c}) expected.push_back(b);
  ASSERT_EQ(expected.size(), 80u);
  EXPECT_EQ(bytes_of(brisa::pack_gaussian(g)), expected);
}

TEST(Packing, HarmonicsAndCovarianceEdgeCases) {
  const float nan = NAN;
  struct Case {
    const char* what;
    brisa::Gaussian g;
    std::uint16_t sh_min, sh_max;
    std::uint8_t first_bytes[3];
    std::uint8_t other_bytes;
    std::array<std::uint16_t, 6> cov3d;
  };
  brisa::Gaussian with_nan = splat({1, 1, 1});
  with_nan.sh[0] = {nan, -2, 2};
  brisa::Gaussian two_values = splat({1, 1, 1}, {0, 0, 0, 1}, 0.5f);
  two_values.sh[0][0] = 0.25f;
  // Equal values leave an empty range, and every byte is then 0. With a NaN beside -2 and 2, the
  // range is still -2 to 2 and the zeros land on 127.5, stored as 128. Scale 300 squares to 90000,
  // above the largest finite half, 65504, and so becomes infinity (0x7C00).
  const Case cases[] = {
      {"all zero", splat({1, 1, 1}), 0x0000, 0x0000, {0, 0, 0}, 0, {0x3C00, 0, 0, 0x3C00, 0, 0x3C00}},
      {"all 0.3", splat({1, 1, 1}, {0, 0, 0, 1}, 0.3f), 0x34CD, 0x34CD, {0, 0, 0}, 0,
       {0x3C00, 0, 0, 0x3C00, 0, 0x3C00}},
      {"NaN skipped by the range, byte 0", with_nan, 0xC000, 0x4000, {0, 0, 255}, 128,
       {0x3C00, 0, 0, 0x3C00, 0, 0x3C00}},
      {"two values", two_values, 0x3400, 0x3800, {0, 255, 255}, 255, {0x3C00, 0, 0, 0x3C00, 0, 0x3C00}},
      {"scale 300 overflows to infinity", splat({300, 1, 1}), 0, 0, {0, 0, 0}, 0, {0x7C00, 0, 0, 0x3C00, 0, 0x3C00}},
      {"diagonal 4 9 16", splat({2, 3, 4}), 0, 0, {0, 0, 0}, 0, {0x4400, 0, 0, 0x4880, 0, 0x4C00}},
  };
  for (const Case& c : cases) {
    const brisa::PackedGaussian p = brisa::pack_gaussian(c.g);
    EXPECT_EQ(p.sh_min, c.sh_min) << c.what;
    EXPECT_EQ(p.sh_max, c.sh_max) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.sh[i], c.first_bytes[i]) << c.what << " byte " << i;
    for (int i = 3; i < 45; ++i) EXPECT_EQ(p.sh[i], c.other_bytes) << c.what << " byte " << i;
    EXPECT_EQ(p.padding, (std::array<std::uint8_t, 3>{0, 0, 0})) << c.what;
    EXPECT_EQ(p.cov3d, c.cov3d) << c.what;
  }
}

// The shaders' unpacking, done on the CPU: what the GPU will read back.
float unpack_sh(const brisa::PackedGaussian& p, int value) {
  const float lo = brisa::half_to_float(p.sh_min), hi = brisa::half_to_float(p.sh_max);
  // Byte 0 gives the low end. When both ends are equal any byte gives that value, so a constant
  // set of harmonics survives as byte 0.
  return lo + p.sh[value] / 255.0f * (hi - lo);
}

TEST(Packing, UnpacksCloseToTheLoadedValues) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coefficient(-1.5f, 2.0f), angle(-3.0f, 3.0f), size(0.01f, 2.0f);
  for (int n = 0; n < 200; ++n) {
    brisa::Gaussian g{};
    for (auto& c : g.sh) c = {coefficient(rng), coefficient(rng), coefficient(rng)};
    const float a = angle(rng), b = angle(rng);  // an arbitrary unit quaternion
    g.rotation = {std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), 0.3f, std::cos(a)};
    // The sine and cosine terms have squares that sum to 1 and the fixed 0.3 adds 0.09, so the
    // length is about 1.044 and the division below cannot meet a zero.
    const float len = std::hypot(std::hypot(g.rotation[0], g.rotation[1]), std::hypot(g.rotation[2], g.rotation[3]));
    for (float& q : g.rotation) q /= len;
    g.scale = {size(rng), size(rng), size(rng)};
    const brisa::PackedGaussian p = brisa::pack_gaussian(g);
    const float range = brisa::half_to_float(p.sh_max) - brisa::half_to_float(p.sh_min);
    for (int i = 0; i < 45; ++i) {
      // range / 510 is half of one of the 255 steps; the 2e-3 covers rounding the two ends of the
      // range to halves.
      EXPECT_NEAR(unpack_sh(p, i), g.sh[i / 3][i % 3], range / 510.0f + 2e-3f) << n << " value " << i;
    }
    // Σ = R S² Rᵀ has trace Σ scale², whatever the rotation.
    float trace = 0, expected = 0;
    // Elements 0, 3 and 5 are the diagonal of the symmetric matrix.
    for (int i : {0, 3, 5}) trace += brisa::half_to_float(p.cov3d[i]);
    for (float s : g.scale) expected += s * s;
    EXPECT_NEAR(trace, expected, expected * 2e-3f) << n;
  }
}

// Properties of the harmonics bytes that hold whatever the rounding: the
// range is the smallest and largest value that is not NaN, a NaN's byte is
// 0, the ends of a finite range give 0 and 255, and a larger value never
// gets a smaller byte. (The exact bytes are pinned by the golden and
// hand-worked cases above, the closeness by the unpacking test.)
TEST(Packing, HarmonicsBytesKeepTheRangeTheEndsAndTheOrder) {
  std::mt19937 rng(11);
  const float specials[] = {NAN, INFINITY, -INFINITY, -0.0f, 0.0f, 1e30f, -1e-30f, 0.5f};
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (int n = 0; n < 5000; ++n) {
    brisa::Gaussian g = splat({1, 1, 1});
    const int mode = n % 4;  // plain, a few specials, few distinct values, exact halves
    for (int i = 0; i < 45; ++i) {
      float v = value(rng);
      if (mode == 1 && rng() % 8 == 0) v = specials[rng() % std::size(specials)];
      // Only 0, 1 and 2 occur, so many values tie for an end, and a 1 between 0 and 2 falls
      // exactly halfway between two bytes.
      if (mode == 2) v = static_cast<float>(rng() % 3);
      if (mode == 3) v = static_cast<float>(rng() % 511) / 2.0f;
      g.sh[i / 3][i % 3] = v;
    }
    const float* v = g.sh[0].data();
    float smallest = INFINITY, largest = -INFINITY;
    for (int i = 0; i < 45; ++i) {
      if (!std::isnan(v[i])) smallest = std::min(smallest, v[i]), largest = std::max(largest, v[i]);
    }
    const brisa::PackedGaussian p = brisa::pack_gaussian(g);
    // Compared as floats, not as bits, so that 0 and -0 count as the same end.
    ASSERT_EQ(brisa::half_to_float(p.sh_min), brisa::half_to_float(brisa::float_to_half(smallest))) << n;
    ASSERT_EQ(brisa::half_to_float(p.sh_max), brisa::half_to_float(brisa::float_to_half(largest))) << n;
    // Judged on the floats before rounding. 1e30 is finite here although it overflows a half, so
    // its byte must still be 255 while sh_max reads back as infinity.
    const bool finite_range = std::isfinite(smallest) && std::isfinite(largest) && largest > smallest;
    for (int i = 0; i < 45; ++i) {
      // Comes before the finite_range test because a NaN's byte must be 0 even when an end is
      // infinite.
      if (std::isnan(v[i])) {
        ASSERT_EQ(p.sh[i], 0) << "splat " << n << " value " << i;
        continue;
      }
      if (!finite_range) continue;
      if (v[i] == smallest) {
        ASSERT_EQ(p.sh[i], 0) << "splat " << n << " value " << i;
      }
      if (v[i] == largest) {
        ASSERT_EQ(p.sh[i], 255) << "splat " << n << " value " << i;
      }
      for (int k = 0; k < 45; ++k) {
        if (!std::isnan(v[k]) && v[i] < v[k]) {
          // Equal bytes are allowed, since close values can share one of the 256 levels.
          ASSERT_LE(p.sh[i], p.sh[k]) << "splat " << n << " values " << i << ", " << k;
        }
      }
    }
  }
}

TEST(Packing, BufferHoldsRecordsBackToBack) {
  brisa::Gaussians scene(5, splat({1, 1, 1}));
  for (int i = 0; i < 5; ++i) scene[i].color = {static_cast<std::uint8_t>(i * 40 + 1), 0, 0, 255};
  const auto packed = brisa::pack_gaussians(scene);
  ASSERT_EQ(packed.size() * sizeof(brisa::PackedGaussian), 5u * 80u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(packed.data());
  // Byte 12 of each record is the first colour channel; the values 1, 41, 81, 121 and 161 differ,
  // so a wrong stride or order shows.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes[80 * i + 12], i * 40 + 1);
}

}  // namespace
