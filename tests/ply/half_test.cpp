// Half-precision conversion: known values, and the hardware and software
// conversions agreeing on a wide sweep of single-precision bit patterns.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "brisa/scene/half.h"

namespace {

TEST(Half, KnownConversions) {
  struct Case {
    float value;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {0.0f, 0x0000},         {-0.0f, 0x8000},        {1.0f, 0x3C00},        {-2.0f, 0xC000},
      {0.3f, 0x34CD},         {65504.0f, 0x7BFF},     {65519.0f, 0x7BFF},    {65520.0f, 0x7C00},
      {90000.0f, 0x7C00},     {-1e10f, 0xFC00},       {INFINITY, 0x7C00},    {std::ldexp(1.0f, -14), 0x0400},
      {std::ldexp(1.0f, -24), 0x0001},                {std::ldexp(1.0f, -25), 0x0000},  // tie to even: 0
      {std::ldexp(1.5f, -25), 0x0001},                {std::ldexp(3.0f, -25), 0x0002},  // tie to even: 2
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},         {1.0f + std::ldexp(3.0f, -11), 0x3C02},
      {std::bit_cast<float>(0x7FC00000u), 0x7E00},    {std::bit_cast<float>(0xFF800001u), 0xFE00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brisa::float_to_half(c.value), c.bits) << c.value;
    EXPECT_EQ(brisa::float_to_half_software(c.value), c.bits) << c.value;
  }
}

TEST(Half, HardwareAndSoftwareAgree) {
  if (!brisa::cpu_has_f16c()) GTEST_SKIP() << "no F16C on this processor";
  // Every upper half-word with low half-words that matter for rounding
  // (ties, just above and below them), then a stride through all patterns.
  const std::uint32_t lows[] = {0x0000, 0x0001, 0x0FFF, 0x1000, 0x1001, 0x1FFF, 0x2000, 0x2001, 0x7FFF, 0x8000,
                                0x8001, 0xEFFF, 0xF000, 0xF001, 0xFFFF};
  std::uint64_t mismatches = 0;
  for (std::uint32_t high = 0; high < 0x10000; ++high) {
    for (std::uint32_t low : lows) {
      const float f = std::bit_cast<float>(high << 16 | low);
      mismatches += brisa::float_to_half_hardware(f) != brisa::float_to_half_software(f);
    }
  }
  for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 4093) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    mismatches += brisa::float_to_half_hardware(f) != brisa::float_to_half_software(f);
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(Half, EveryHalfReadsBackExactly) {
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    const auto bits = static_cast<std::uint16_t>(h);
    const float f = brisa::half_to_float(bits);
    if (std::isnan(f)) {
      EXPECT_EQ(brisa::float_to_half_software(f) | 0x0200, bits | 0x0200) << h;  // NaN comes back quiet
    } else {
      EXPECT_EQ(brisa::float_to_half_software(f), bits) << h;
    }
  }
}

}  // namespace
