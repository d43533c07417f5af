// Packing plain-layout vertices in blocks (pack_ply_records): every path
// gives the bytes of pack_gaussian(to_gaussian(record)) for special values,
// random bits and plausible scenes, in runs of any length; the AVX2 path's
// exponential is the C library's; the reader's packing read of such data
// over many blocks on two threads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "brisa/scene/packing.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/ply_record_packing.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/ply_splat_reader.h"
#include "brisa/scene/ply_splat_record.h"
#include "ply_fixture.h"

namespace {

using brisa::PlySplatRecord;
using brisa::RecordPackingPath;

constexpr RecordPackingPath kPaths[] = {RecordPackingPath::Portable, RecordPackingPath::Avx2};

std::vector<std::byte> bytes_of(const std::vector<PlySplatRecord>& records) {
  std::vector<std::byte> bytes(records.size() * sizeof(PlySplatRecord));
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

// The index of the first record whose packed bytes differ from the
// per-splat packer's, or -1.
long first_difference(RecordPackingPath path, const std::vector<PlySplatRecord>& records) {
  const std::vector<std::byte> bytes = bytes_of(records);
  std::vector<brisa::PackedGaussian> packed(records.size());
  brisa::pack_ply_records(path, bytes.data(), packed);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const brisa::PackedGaussian expected = brisa::pack_gaussian(brisa::to_gaussian(records[i]));
    if (std::memcmp(&expected, &packed[i], sizeof expected) != 0) return static_cast<long>(i);
  }
  return -1;
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Values that take the branches of the conversion: NaNs of both signs and
// other payloads, infinities, signed zeros, subnormals, the largest float,
// exponentials that overflow or underflow, half-range limits, exact halves.
const std::vector<float> kSpecials = {
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.5f,
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(), from_bits(0xFFC00001u), from_bits(0x7FA00000u),
    std::numeric_limits<float>::denorm_min(), -from_bits(0x00400000u), std::numeric_limits<float>::min(),
    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 88.8f, 89.0f, -87.5f, -104.0f, -110.0f,
    65504.0f, 65520.0f, 1e-8f, -3e-5f, 11.1f, -20.0f, 1e20f};

// Records whose fields cycle through the specials at different rates, so
// that each field meets each special beside many others.
std::vector<PlySplatRecord> special_records() {
  std::vector<PlySplatRecord> records;
  const std::size_t n = kSpecials.size();
  for (std::size_t j = 0; j < 3 * n * n; ++j) {
    PlySplatRecord r;
    for (std::size_t f = 0; f < PlySplatRecord::kFieldCount; ++f) r.values[f] = kSpecials[(j * (f + 1) + f / 3) % n];
    records.push_back(r);
  }
  return records;
}

// Harmonics whose range ends are zeros of both signs, in every place: the
// range's zero is the first in the per-splat packer's order.
std::vector<PlySplatRecord> signed_zero_records() {
  std::vector<PlySplatRecord> records;
  for (std::size_t a = 0; a < 45; a += 4) {
    for (std::size_t b = 1; b < 45; b += 5) {
      for (const float other : {1.0f, -1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        PlySplatRecord r;
        for (std::size_t k = 0; k < 45; ++k) r.values[PlySplatRecord::kFrest + k] = other;
        r.values[PlySplatRecord::kFrest + a] = -0.0f;
        r.values[PlySplatRecord::kFrest + b] = 0.0f;
        r.values[PlySplatRecord::kRot] = 1.0f;
        records.push_back(r);
      }
    }
  }
  return records;
}

// Harmonics around every rounding boundary of the bytes: with range ends 0
// and `largest`, values a few units either side of (k + 0.5) / 255 of it
// for every byte k, 43 to a record.
std::vector<PlySplatRecord> rounding_boundary_records(float largest) {
  std::vector<float> values;
  for (int k = 0; k < 255; ++k) {
    float v = (static_cast<float>(k) + 0.5f) / 255.0f * largest;
    for (int i = 0; i < 4; ++i) v = std::nextafter(v, 0.0f);
    for (int i = 0; i < 9; ++i, v = std::nextafter(v, largest)) values.push_back(v);
  }
  std::vector<PlySplatRecord> records;
  for (std::size_t at = 0; at < values.size(); at += 43) {
    PlySplatRecord r;
    r.values[PlySplatRecord::kFrest] = 0.0f;
    r.values[PlySplatRecord::kFrest + 1] = largest;
    for (std::size_t k = 0; k < 43; ++k) r.values[PlySplatRecord::kFrest + 2 + k] = values[(at + k) % values.size()];
    r.values[PlySplatRecord::kRot] = 1.0f;
    records.push_back(r);
  }
  return records;
}

std::vector<PlySplatRecord> random_bit_records(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<PlySplatRecord> records(count);
  for (auto& r : records) {
    for (float& v : r.values) v = from_bits(rng());
  }
  return records;
}

// What trained scenes hold: small harmonics, log scales around -4,
// opacity logits around 0, unnormalised rotations.
std::vector<PlySplatRecord> plausible_records(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<PlySplatRecord> records(count);
  for (auto& r : records) {
    for (std::size_t f = 0; f < PlySplatRecord::kFieldCount; ++f) {
      const float x = normal(rng);
      r.values[f] = f >= PlySplatRecord::kFrest && f < PlySplatRecord::kOpacity ? x * 0.1f
                    : f >= PlySplatRecord::kScale && f < PlySplatRecord::kRot  ? x * 1.5f - 4.0f
                    : f == PlySplatRecord::kOpacity                            ? x * 3.0f
                                                                               : x;
    }
  }
  return records;
}

TEST(RecordPacking, EveryPathPacksAsThePerSplatPacker) {
  struct Case {
    const char* what;
    std::vector<PlySplatRecord> records;
  };
  const Case cases[] = {
      {"special values", special_records()},
      {"signed zero range ends", signed_zero_records()},
      {"rounding boundaries, range 1", rounding_boundary_records(1.0f)},
      {"rounding boundaries, range 255", rounding_boundary_records(255.0f)},
      {"rounding boundaries, range 0.37", rounding_boundary_records(0.37f)},
      {"random bits", random_bit_records(20000, 1)},
      {"plausible scene", plausible_records(20000, 2)},
      {"one record", plausible_records(1, 3)},
      {"none", {}},
  };
  for (const RecordPackingPath path : kPaths) {
    if (!brisa::record_packing_available(path)) continue;
    for (const Case& c : cases) {
      EXPECT_EQ(first_difference(path, c.records), -1) << c.what << ", path " << static_cast<int>(path);
    }
  }
}

TEST(RecordPacking, TheBestPathIsAvailable) {
  EXPECT_TRUE(brisa::record_packing_available(RecordPackingPath::Portable));
  EXPECT_TRUE(brisa::record_packing_available(brisa::best_record_packing()));
}

// Every 1021st float (all signs and exponents, NaNs included) and the values
// around the ends of the computed range.
TEST(RecordPacking, ExponentialIsTheLibrarys) {
  if (!brisa::record_packing_available(RecordPackingPath::Avx2)) GTEST_SKIP() << "no AVX2 and F16C here";
  std::vector<float> in;
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 1021) in.push_back(from_bits(static_cast<std::uint32_t>(bits)));
  for (const float end : {-87.0f, 88.0f, 0.0f}) {
    float below = end, above = end;
    for (int i = 0; i < 1000; ++i) {
      in.push_back(below = std::nextafter(below, -1000.0f));
      in.push_back(above = std::nextafter(above, 1000.0f));
    }
  }
  std::vector<float> out(in.size());
  brisa::record_packing_exp(in, out);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(std::exp(in[i]))) {
      if (++mismatches <= 5) ADD_FAILURE() << "exp(" << in[i] << ") gave " << out[i] << ", not " << std::exp(in[i]);
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The reader's packing read over several 1 MiB blocks (two threads where the
// machine has a second core, a chunk left over in every block, a short last
// block) of random-bit and plausible vertices.
TEST(RecordPacking, PackingReadOfManyBlocks) {
  constexpr std::size_t kCount = 5 * 4228 + 131;
  for (const bool random_bits : {true, false}) {
    const std::vector<PlySplatRecord> records =
        random_bits ? random_bit_records(kCount, 4) : plausible_records(kCount, 5);
    std::ostringstream out;
    qorm::tools::write_splat_ply(
        out, kCount, [&](std::uint64_t i) { return records[i]; }, qorm::tools::PlyWriteFormat::BinaryLittleEndian,
        std::nullopt);
    const std::string file = out.str();
    brisa::MemorySource source(file);
    brisa::BufferedReader reader(source);
    std::vector<brisa::PackedGaussian> packed;
    auto count = brisa::parse_splat_ply_packed(reader, [&](std::uint64_t n) {
      packed.resize(n);
      return std::span(packed);
    });
    ASSERT_TRUE(count) << count.error().message();
    ASSERT_EQ(packed.size(), kCount);
    const auto splats = plytest::parse(file);
    ASSERT_TRUE(splats);
    const std::vector<brisa::PackedGaussian> expected = brisa::pack_gaussians(*splats);
    EXPECT_EQ(std::memcmp(packed.data(), expected.data(), kCount * sizeof(brisa::PackedGaussian)), 0)
        << (random_bits ? "random bits" : "plausible");
  }
}

}  // namespace
