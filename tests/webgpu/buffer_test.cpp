// Buffers: initial contents, queue writes, clears and read-back.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "gpu_test_fixture.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/resources.h"

namespace qorm::gpu {
namespace {

using testing::GpuTest;
constexpr WGPUBufferUsage kCopyBoth = WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;

TEST_F(GpuTest, InitialBytesAreUploadedAndTheTailIsZero) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // not a multiple of 4
  Buffer buffer = create_buffer(device(), "test initial", bytes.size(), kCopyBoth, bytes);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(wgpuBufferGetSize(buffer.get()), 12u);
  auto back = read_buffer(ctx(), buffer.get(), 0, 12);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
}

TEST_F(GpuTest, QueueWritesAndClearsAreReadBackAtAnOffset) {
  std::vector<std::uint32_t> values(1000);
  std::iota(values.begin(), values.end(), 7u);
  Buffer buffer = create_buffer_from<std::uint32_t>(device(), "test values", values, kCopyBoth);
  const std::array<std::uint32_t, 2> patch{0xDEADBEEF, 0x01020304};
  wgpuQueueWriteBuffer(queue(), buffer.get(), 40, patch.data(), sizeof patch);
  CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
  wgpuCommandEncoderClearBuffer(encoder.get(), buffer.get(), 3996, 4);  // the last value
  CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(queue(), 1, &raw);

  auto back = read_buffer_as<std::uint32_t>(ctx(), buffer.get(), 32, 4);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<std::uint32_t>{15, 16, 0xDEADBEEF, 0x01020304}));
  auto last = read_buffer_as<std::uint32_t>(ctx(), buffer.get(), 3992, 2);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(*last, (std::vector<std::uint32_t>{1005, 0}));
}

TEST_F(GpuTest, ReadBackOutsideTheBufferIsAnErrorNotAGpuFault) {
  Buffer buffer = create_buffer(device(), "test small", 16, kCopyBoth);
  for (auto [offset, size] : {std::pair<std::uint64_t, std::uint64_t>{0, 17}, {2, 4}, {16, 4},
                              {8, 9}, {20, 4}}) {
    auto back = read_buffer(ctx(), buffer.get(), offset, size);
    ASSERT_FALSE(back) << offset << "+" << size;
    EXPECT_NE(back.error().find("GPU read-back failed"), std::string::npos);
  }
  auto empty = read_buffer(ctx(), buffer.get(), 16, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(GpuTest, HandlesShareByReferenceCounting) {
  Buffer a = create_buffer(device(), "test shared", 4, kCopyBoth, std::vector<std::uint8_t>{9, 8, 7, 6});
  Buffer b = a.clone();
  EXPECT_EQ(a.get(), b.get());
  a.reset();  // b keeps the buffer alive
  EXPECT_FALSE(a);
  auto back = read_buffer(ctx(), b.get(), 0, 4);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<std::uint8_t>{9, 8, 7, 6}));
  Buffer moved = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace qorm::gpu
