// The GPU radix sort against std::stable_sort of the same key/payload pairs,
// on sorters laid out as the Viewer lays them out: keys in a buffer of 16
// bytes per padded slot, one payload per splat, the block count from a
// dispatch-indirect buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/radix_sorter.h"
#include "gpu_fixture.h"
#include "platform/webgpu/readback.h"

namespace brisa {
namespace {

constexpr std::uint32_t kPaddingKey = 0x40000000u;  // 2.0f
constexpr std::uint32_t kLargestKey = 0xFFFFFFFFu;

std::uint32_t key_of(float depth) { return std::bit_cast<std::uint32_t>(depth); }

struct Pair {
  std::uint32_t key;
  std::uint32_t payload;
};

// Keys of `visible` splats: either spread over (0, 1] or drawn from a few
// equal values, each with a distinct payload (a shuffled splat index).
struct Input {
  std::vector<std::uint32_t> keys;
  std::vector<std::uint32_t> payloads;
};

Input make_input(std::uint32_t n, std::uint32_t visible, std::uint32_t distinct_values, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Input in;
  in.payloads.resize(n);
  std::iota(in.payloads.begin(), in.payloads.end(), 0u);
  std::shuffle(in.payloads.begin(), in.payloads.end(), rng);
  // Padded like the preprocess stage leaves it: visible keys, then 2.0 up to
  // the end of the last visible block; the rest holds stale garbage.
  const std::uint64_t slots = padded_key_count(n);
  in.keys.resize(slots);
  std::uniform_real_distribution<float> depth(0.0f, 1.0f);
  std::uniform_int_distribution<std::uint32_t> pick(1, std::max(distinct_values, 1u));
  for (std::uint32_t i = 0; i < visible; ++i) {
    in.keys[i] = distinct_values == 0 ? key_of(depth(rng)) : key_of(float(pick(rng)) / float(distinct_values));
  }
  const std::uint64_t end = std::min<std::uint64_t>(padded_key_count(visible), slots);
  for (std::uint64_t i = visible; i < end; ++i) in.keys[i] = kPaddingKey;
  for (std::uint64_t i = end; i < slots; ++i) in.keys[i] = static_cast<std::uint32_t>(rng());
  return in;
}

class RadixSortTest : public testing::GpuFixture {
 protected:
  // A sorter over fresh key and payload buffers for n splats.
  void make_sorter(std::uint32_t n, std::optional<std::uint32_t> spin_limit = std::nullopt) {
    n_ = n;
    const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    keys_ = buffer(16 * padded_key_count(n), usage);
    payloads_ = buffer(4 * std::uint64_t{n}, usage);
    dispatch_ = buffer(12, WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst);
    sorter_ = std::make_unique<RadixSorter>(RadixSorter::create(device(), keys_.get(), payloads_.get(), spin_limit));
  }

  // Uploads `in`, sorts `visible` keys and checks the result.
  void sort_and_check(const Input& in, std::uint32_t visible) {
    write(keys_.get(), in.keys.data(), in.keys.size() * 4);
    if (n_ != 0) write(payloads_.get(), in.payloads.data(), in.payloads.size() * 4);
    const std::uint32_t blocks = (visible + kSortBlockSize - 1) / kSortBlockSize;
    const RadixSortDispatchIndirectArgs args{blocks, 1, 1};
    write(dispatch_.get(), &args, sizeof args);
    auto enc = encoder();
    sorter_->sort(enc.get(), sorter_->bind_group().get(), dispatch_.get());
    submit(std::move(enc));

    const std::uint64_t sorted_range = std::uint64_t{blocks} * kSortBlockSize;
    std::vector<std::uint32_t> keys = read_words_copy(keys_.get(), in.keys.size());
    std::vector<std::uint32_t> payloads = read_words_copy(payloads_.get(), n_);

    if (blocks == 0) {  // nothing dispatched: nothing changes
      EXPECT_EQ(keys, in.keys);
      EXPECT_EQ(payloads, in.payloads);
      return;
    }
    // The sorted range holds the visible keys in stable order, then the 2.0
    // padding (in its original payload order), then the slots past the last
    // splat with the largest key.
    std::vector<Pair> expected;
    for (std::uint32_t i = 0; i < visible; ++i) expected.push_back({in.keys[i], in.payloads[i]});
    std::stable_sort(expected.begin(), expected.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
    for (std::uint64_t i = visible; i < std::min<std::uint64_t>(sorted_range, n_); ++i) {
      expected.push_back({kPaddingKey, in.payloads[i]});
    }
    for (std::uint64_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(keys[i], expected[i].key) << "key at " << i << " of " << visible;
      ASSERT_EQ(payloads[i], expected[i].payload) << "payload at " << i << " of " << visible;
    }
    for (std::uint64_t i = n_; i < sorted_range; ++i) ASSERT_EQ(keys[i], kLargestKey) << "slot " << i;
  }

  std::vector<std::uint32_t> read_words_copy(WGPUBuffer b, std::uint64_t count) {
    if (count == 0) return {};
    auto words = qorm::gpu::read_buffer_as<std::uint32_t>(ctx(), b, 0, count);
    EXPECT_TRUE(words) << words.error();
    return words ? *words : std::vector<std::uint32_t>(count);
  }

  std::uint32_t n_ = 0;
  qorm::gpu::Buffer keys_, payloads_, dispatch_;
  std::unique_ptr<RadixSorter> sorter_;
};

struct SortCase {
  std::uint32_t n;        // splats in the scene (payload slots)
  std::uint32_t visible;  // keys handed to the sort
  std::uint32_t distinct; // 0: spread keys; else that many equal-key groups
};

void PrintTo(const SortCase& c, std::ostream* os) {
  *os << c.visible << " of " << c.n << (c.distinct ? " with few distinct keys" : "");
}

class RadixSortCases : public RadixSortTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(RadixSortCases, MatchesStableSort) {
  const SortCase c = GetParam();
  make_sorter(c.n);
  sort_and_check(make_input(c.n, c.visible, c.distinct, c.n * 7 + c.visible), c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RadixSortCases,
    ::testing::Values(SortCase{100, 0, 0}, SortCase{1, 1, 0}, SortCase{3839, 3839, 0}, SortCase{3840, 3840, 0},
                      SortCase{3841, 3841, 0}, SortCase{10000, 3839, 0}, SortCase{10000, 3841, 0},
                      SortCase{20000, 17000, 3}, SortCase{300000, 300000, 0}, SortCase{300000, 250001, 50}),
    [](const auto& info) {
      return "n" + std::to_string(info.param.n) + "_visible" + std::to_string(info.param.visible) +
             (info.param.distinct ? "_equal" + std::to_string(info.param.distinct) : "");
    });

TEST_F(RadixSortTest, SortsTwiceOnOneSorter) {
  make_sorter(12000);
  sort_and_check(make_input(12000, 11000, 0, 1), 11000);
  // Fewer blocks the second time: partition records and pass counters left
  // by the first sort must not leak into the second.
  sort_and_check(make_input(12000, 5000, 7, 2), 5000);
  sort_and_check(make_input(12000, 12000, 0, 3), 12000);
}

TEST_F(RadixSortTest, KeysWithEveryDigitValue) {
  // Keys that differ in every byte position, including the top one, so all
  // four passes move data (not only depth-like keys in 0..1).
  make_sorter(7680);
  Input in = make_input(7680, 7680, 0, 5);
  std::mt19937 rng(9);
  for (auto& k : in.keys) k = static_cast<std::uint32_t>(rng()) & 0xFFFFFFFEu;
  sort_and_check(in, 7680);
}

TEST_F(RadixSortTest, LookBackThatNeverWaitsCountsEarlierBlocksItself) {
  // With no patience at all, every block that finds a predecessor
  // unpublished counts that block's keys directly; the result is the same.
  make_sorter(16000, 0u);
  sort_and_check(make_input(16000, 16000, 0, 11), 16000);
  sort_and_check(make_input(16000, 9000, 5, 12), 9000);
}

}  // namespace
}  // namespace brisa
