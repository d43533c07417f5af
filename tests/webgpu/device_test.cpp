// The device request and the headless context on lavapipe.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_fixture.h"
#include "platform/webgpu/device_request.h"
#include "platform/webgpu/strings.h"

namespace qorm::gpu {
namespace {

using testing::GpuTest;

// Sets just the four limits these tests look at and leaves the others zero. The invocation count
// is fixed at 256 so a test can check that a limit it does not vary is passed on.
WGPULimits limits_with(std::uint32_t storage_buffers, std::uint64_t binding, std::uint64_t buffer) {
  WGPULimits l{};
  l.maxStorageBuffersPerShaderStage = storage_buffers;
  l.maxStorageBufferBindingSize = binding;
  l.maxBufferSize = buffer;
  l.maxComputeInvocationsPerWorkgroup = 256;
  return l;
}

TEST(DeviceRequest, TheDeviceGetsTheAdapterLimits) {
  constexpr std::uint64_t GiB = 1ull << 30;
  // The expected values are written out beside each adapter, so a cap or a minimum applied by
  // device_request() would show up. The rows reach from 4 GiB - 1, the largest 32-bit value, to 16
  // GiB, which would be lost if a size were cut to 32 bits.
  struct Case {
    WGPULimits adapter;
    std::uint32_t storage_buffers;
    std::uint64_t binding, buffer;
  } cases[] = {
      {limits_with(10, 128ull << 20, 4 * GiB - 1), 10, 128ull << 20, 4 * GiB - 1},  // lavapipe
      {limits_with(16, GiB, GiB), 16, GiB, GiB},
      {limits_with(64, 2 * GiB, 16 * GiB), 64, 2 * GiB, 16 * GiB},
  };
  for (const Case& c : cases) {
    const DeviceRequest request = device_request(c.adapter);
    EXPECT_EQ(request.required_limits.maxStorageBuffersPerShaderStage, c.storage_buffers);
    EXPECT_EQ(request.required_limits.maxStorageBufferBindingSize, c.binding);
    EXPECT_EQ(request.required_limits.maxBufferSize, c.buffer);
    EXPECT_EQ(request.required_limits.maxComputeInvocationsPerWorkgroup, 256u);  // others unchanged
  }
}

TEST(DeviceRequest, DescriptorHasLabelNoFeaturesAndErrorRouting) {
  const DeviceRequest request = device_request(limits_with(10, 1 << 20, 1 << 20));
  const WGPUDeviceDescriptor desc = request.descriptor();
  EXPECT_EQ(to_string(desc.label), "qorm device");
  EXPECT_EQ(desc.requiredFeatureCount, 0u);
  // Compares addresses: the descriptor points into the request, so the request must outlive every
  // use of the descriptor.
  EXPECT_EQ(desc.requiredLimits, &request.required_limits);
  EXPECT_NE(desc.uncapturedErrorCallbackInfo.callback, nullptr);
  EXPECT_NE(desc.deviceLostCallbackInfo.callback, nullptr);
}

TEST_F(GpuTest, HeadlessDeviceOnTheSoftwareGpuGetsTheAdapterLimits) {
  EXPECT_EQ(ctx().adapter_info.backend_type, WGPUBackendType_Vulkan);
  const WGPULimits& a = ctx().adapter_limits;
  const WGPULimits& d = ctx().device_limits;
  // WebGPU's default is 8 storage buffers per stage, and a device gets more only by asking. The 9
  // required below therefore depends on the adapter's limits having been requested.
  EXPECT_EQ(d.maxStorageBuffersPerShaderStage, a.maxStorageBuffersPerShaderStage);
  EXPECT_EQ(d.maxStorageBufferBindingSize, a.maxStorageBufferBindingSize);
  EXPECT_EQ(d.maxBufferSize, a.maxBufferSize);
  // The pipeline needs 9 storage buffers in one stage and 256-wide workgroups.
  EXPECT_GE(d.maxStorageBuffersPerShaderStage, 9u);
  EXPECT_GE(d.maxComputeInvocationsPerWorkgroup, 256u);
  EXPECT_GE(d.maxComputeWorkgroupsPerDimension, 65535u);
  ASSERT_TRUE(ctx().queue);
}

// Structs the library fills must match its layout: nothing written past them.
TEST_F(GpuTest, LibraryFilledStructsAreNotOverrun) {
  // A non-zero pattern, so that stray zero bytes written past the struct are noticed too.
  constexpr unsigned char kGuard = 0xAB;
  // The struct is followed by 64 guard bytes. The alignment suits its pointer and 64-bit members.
  alignas(8) unsigned char limits_bytes[sizeof(WGPULimits) + 64];
  std::memset(limits_bytes, kGuard, sizeof limits_bytes);
  auto* limits = reinterpret_cast<WGPULimits*>(limits_bytes);
  // After the memset this pointer holds the guard pattern, and the library would follow it as an
  // extension chain.
  limits->nextInChain = nullptr;
  ASSERT_EQ(wgpuAdapterGetLimits(ctx().adapter.get(), limits), WGPUStatus_Success);
  for (std::size_t i = sizeof(WGPULimits); i < sizeof limits_bytes; ++i)
    ASSERT_EQ(limits_bytes[i], kGuard) << "limits overrun at byte " << i;
  // Matching the context's own value shows that the call filled the struct instead of leaving the
  // pattern in place.
  EXPECT_EQ(limits->maxComputeWorkgroupsPerDimension, ctx().adapter_limits.maxComputeWorkgroupsPerDimension);

  alignas(8) unsigned char info_bytes[sizeof(WGPUAdapterInfo) + 64];
  std::memset(info_bytes, kGuard, sizeof info_bytes);
  auto* info = reinterpret_cast<WGPUAdapterInfo*>(info_bytes);
  info->nextInChain = nullptr;
  ASSERT_EQ(wgpuAdapterGetInfo(ctx().adapter.get(), info), WGPUStatus_Success);
  for (std::size_t i = sizeof(WGPUAdapterInfo); i < sizeof info_bytes; ++i)
    ASSERT_EQ(info_bytes[i], kGuard) << "adapter info overrun at byte " << i;
  EXPECT_EQ(info->backendType, WGPUBackendType_Vulkan);
  // The library allocated the strings inside the info, so they are released here, after the last
  // read.
  wgpuAdapterInfoFreeMembers(*info);
}

// The texture format numbering of the linked library (it names formats in
// its messages): a storage usage on these formats is refused by name.
TEST_F(GpuTest, TextureFormatValuesMatchTheLibrary) {
  // The closing parenthesis in each name keeps BGRA8Unorm from matching a message about
  // BGRA8UnormSrgb. If a header value stood for another format in the library, the message would
  // carry a different name.
  const struct {
    WGPUTextureFormat format;
    const char* name;
  } formats[] = {
      {WGPUTextureFormat_BGRA8Unorm, "TextureFormat::BGRA8Unorm)"},
      {WGPUTextureFormat_BGRA8UnormSrgb, "TextureFormat::BGRA8UnormSrgb)"},
      {WGPUTextureFormat_RGBA8UnormSrgb, "TextureFormat::RGBA8UnormSrgb)"},
      {WGPUTextureFormat_Depth32Float, "TextureFormat::Depth32Float)"},
      {WGPUTextureFormat_R8Unorm, "TextureFormat::R8Unorm)"},
  };
  for (const auto& f : formats) {
    // A fresh capture for each format, so a message from an earlier row cannot satisfy this one.
    testing::BrisaLogCapture log;
    WGPUTextureDescriptor desc{};
    desc.usage = WGPUTextureUsage_StorageBinding;
    desc.dimension = WGPUTextureDimension_2D;
    // Size, mip count and sample count are all valid, which leaves the pairing of format and
    // storage usage as the reason for refusal.
    desc.size = {4, 4, 1};
    desc.format = f.format;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    Texture t(wgpuDeviceCreateTexture(device(), &desc));
    EXPECT_NE(log.text().find(f.name), std::string::npos) << log.text();
  }
  // The refusals above were counted as errors, and TearDown expects none.
  reset_validation_error_count();
}

}  // namespace
}  // namespace qorm::gpu
