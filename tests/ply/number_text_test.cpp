// Decimal text of floats: what the ASCII reader accepts, and the plain
// shortest form of the metadata log line.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "brisa/scene/ply_number_text.h"

namespace {

// Checks the two directions between floats and decimal text. parse_ply_float is held to tables of
// accepted and refused tokens, and plain_float_text to a table of exact outputs. The last test
// joins them: random bit patterns are written out, parsed again and must come back unchanged.
TEST(PlyFloatText, ParsesDecimalNumbersAndWords) {
  struct Case {
    const char* token;
    float value;
  };
  // Values round to the nearest float, ties to even: 16777217 lies halfway between 16777216 and
  // 16777218 and gives the former. 1e-46 is below half the smallest subnormal and becomes 0, while
  // 1e-40 stays subnormal.
  const Case cases[] = {
      {"0", 0.0f},       {"-0", -0.0f},         {"1.", 1.0f},         {".5", 0.5f},          {"+2.5", 2.5f},
      {"1e3", 1000.0f},  {"1E-3", 0.001f},      {"-7e+1", -70.0f},    {"0.1", 0.1f},         {"inf", INFINITY},
      {"+Infinity", INFINITY}, {"-INF", -INFINITY}, {"3.4028236e38", INFINITY}, {"1e400", INFINITY},
      {"-1e39", -INFINITY}, {"1e-46", 0.0f},    {"-1e-400", -0.0f},   {"1e-40", 1e-40f},     {"0.000e999999999999", 0.0f},
      {"16777217", 16777216.0f},
  };
  for (const Case& c : cases) {
    const auto v = brisa::parse_ply_float(c.token);
    ASSERT_TRUE(v) << c.token;
    // Comparing bits tells -0 from 0, which == would not.
    EXPECT_EQ(std::memcmp(&*v, &c.value, 4), 0) << c.token << " -> " << *v;
  }
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    const auto v = brisa::parse_ply_float(nan);
    ASSERT_TRUE(v) << nan;
    EXPECT_TRUE(std::isnan(*v)) << nan;
  }
  for (const char* bad : {"", "+", "-", ".", "e5", "1e", "1e+", "0x10", " 1", "1 ", "1,5", "+-1", "++1", "nan(1)",
                          "infinit", "1_0", "abc", "--1", "1.2.3"}) {
    EXPECT_FALSE(brisa::parse_ply_float(bad)) << '"' << bad << '"';
  }
}

TEST(PlyFloatText, PlainShortestFormNeverUsesAnExponent) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {500.0f, "500"},       {0.5f, "0.5"},           {1000.0f, "1000"},   {1100.0f, "1100"}, {0.1f, "0.1"},
      {-0.0f, "-0"},         {0.0f, "0"},             {1e20f, "100000000000000000000"},
      {1e-7f, "0.0000001"},  {123.456f, "123.456"},   {-2.5e-3f, "-0.0025"}, {16777216.0f, "16777216"},
      {3.4028235e38f, "340282350000000000000000000000000000000"}, {1e-45f, "0.000000000000000000000000000000000000000000001"},
      {NAN, "NaN"},          {INFINITY, "inf"},       {-INFINITY, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(brisa::plain_float_text(c.value), c.text);
}

TEST(PlyFloatText, PlainFormReadsBackToTheSameFloat) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, 4);
    // Infinities and NaNs are left out: a NaN's text carries no payload, so its bits could not be
    // recovered.
    if (!std::isfinite(f)) continue;
    const auto back = brisa::parse_ply_float(brisa::plain_float_text(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(&*back, &f, 4), 0) << brisa::plain_float_text(f);
  }
}

}  // namespace
