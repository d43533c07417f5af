#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include "gpu_fixture.h"
#include "brisa/gpu_util.h"
#include "brisa/shader_text.h"
#include "brisa_shaders.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/diagnostics.h"
namespace brisa {
class Scratch : public testing::GpuFixture {};
TEST_F(Scratch, KernelTimes) {
  using namespace gpu_util;
  const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
  auto keys = buffer(16 * 3840, usage), keys_b = buffer(16*3840, usage), pa = buffer(4*3840, usage), pb = buffer(4*3840, usage);
  auto internal = buffer(4096 + 1024, usage);
  std::uint32_t info[4] = {3840, 3840, 0, 0};
  auto infos = buffer(16, usage, {reinterpret_cast<const std::uint8_t*>(info), 16});
  std::string tmpl(shaders::as_text(shaders::radix_sort_wgsl()));
  if (const char* path = getenv("SCRATCH_WGSL")) { std::ifstream f(path); std::stringstream ss; ss << f.rdbuf(); tmpl = ss.str(); }
  const std::string source = radix_sort_shader_text(tmpl);
  const char* only = getenv("SCRATCH_ENTRY");
  auto module = qorm::gpu::create_shader_module(device(), "s", source);
  const std::array entries{
      buffer_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage, 16),
      buffer_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(3, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(4, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(5, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
  };
  auto bgl = create_bind_group_layout(device(), "l", entries);
  auto pl = create_pipeline_layout(device(), "pl", bgl.get());
  WGPUBuffer bs[6] = {infos.get(), internal.get(), keys.get(), keys_b.get(), pa.get(), pb.get()};
  auto bg = create_buffer_bind_group(device(), "bg", bgl.get(), bs);
  for (const char* entry : {"zero_histograms", "calculate_histogram", "prefix_histogram", "scatter_even", "scatter_odd"}) {
    if (only && std::string(only) != entry) continue;
    auto p = create_compute_pipeline(device(), entry, pl.get(), module.get(), entry);
    for (int k = 0; k < 2; ++k) {
    auto t1 = std::chrono::steady_clock::now();
    auto enc = encoder();
    { ComputePass pass(enc.get(), "x"); pass.set(p.get(), bg.get()); pass.dispatch(1); }
    submit(std::move(enc));
    auto t2 = std::chrono::steady_clock::now();
    printf("%s dispatch %.0f ms\n", entry, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
  }
}
}
namespace brisa {
TEST_F(Scratch, ZeroViewer) {
  auto v = create_viewer({});
  ASSERT_TRUE(v) << v.error().message();
  printf("errors after create: %d\n", int(qorm::gpu::validation_error_count()));
}
}
#include "brisa/radix_sorter.h"
#include "brisa/gpu_records.h"
#include <random>
#include <algorithm>
namespace brisa {
TEST_F(Scratch, SortSpeed) {
  const std::uint32_t n = 1000000;
  const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
  auto keys = buffer(16 * padded_key_count(n), usage), pay = buffer(4 * n, usage);
  auto disp = buffer(12, WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst);
  std::vector<std::uint32_t> k(padded_key_count(n));
  std::mt19937 rng(1); std::uniform_real_distribution<float> d(0, 1);
  for (auto& x : k) { float f = d(rng); std::memcpy(&x, &f, 4); }
  std::vector<std::uint32_t> p(n); for (std::uint32_t i = 0; i < n; ++i) p[i] = i;
  RadixSorter s = RadixSorter::create(device(), keys.get(), pay.get());
  RadixSortDispatchIndirectArgs a{(n + 3839) / 3840, 1, 1};
  write(disp.get(), &a, 12);
  for (int it = 0; it < 4; ++it) {
    write(keys.get(), k.data(), k.size() * 4); write(pay.get(), p.data(), p.size() * 4);
    submit(encoder());
    auto t0 = std::chrono::steady_clock::now();
    auto enc = encoder();
    s.sort(enc.get(), s.bind_group().get(), disp.get());
    submit(std::move(enc));
    auto t1 = std::chrono::steady_clock::now();
    if (getenv("SCRATCH_SCATTER_ONLY")) {}
    printf("gpu sort 1M: %.1f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  auto kk = k; kk.resize(n);
  auto t0 = std::chrono::steady_clock::now();
  std::sort(kk.begin(), kk.end());
  auto t1 = std::chrono::steady_clock::now();
  printf("std::sort 1M: %.1f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
}
}
namespace brisa {
TEST_F(Scratch, KernelSpeed) {
  using namespace gpu_util;
  const std::uint32_t n = 1000000;
  const std::uint64_t blocks = (n + 3839) / 3840;
  const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
  auto keys = buffer(16 * padded_key_count(n), usage), keys_b = buffer(16 * padded_key_count(n), usage);
  auto pa = buffer(4 * n, usage), pb = buffer(4 * n, usage);
  auto internal = buffer(4096 + 1024 * blocks, usage);
  std::uint32_t info[4] = {n, std::uint32_t(3840 * blocks), 0, 0};
  auto infos = buffer(16, usage, {reinterpret_cast<const std::uint8_t*>(info), 16});
  auto disp = buffer(12, WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst);
  RadixSortDispatchIndirectArgs a{std::uint32_t(blocks), 1, 1};
  write(disp.get(), &a, 12);
  std::vector<std::uint32_t> k(padded_key_count(n));
  std::mt19937 rng(1); std::uniform_real_distribution<float> d(0, 1);
  for (auto& x : k) { float f = d(rng); std::memcpy(&x, &f, 4); }
  write(keys.get(), k.data(), k.size() * 4);
  std::string tmpl(shaders::as_text(shaders::radix_sort_wgsl()));
  if (const char* path = getenv("SCRATCH_WGSL")) { std::ifstream f(path); std::stringstream ss; ss << f.rdbuf(); tmpl = ss.str(); }
  auto module = qorm::gpu::create_shader_module(device(), "s", radix_sort_shader_text(tmpl));
  const std::array entries{
      buffer_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage, 16),
      buffer_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(3, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(4, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
      buffer_entry(5, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
  };
  auto bgl = create_bind_group_layout(device(), "l", entries);
  auto pl = create_pipeline_layout(device(), "pl", bgl.get());
  WGPUBuffer bs[6] = {infos.get(), internal.get(), keys.get(), keys_b.get(), pa.get(), pb.get()};
  auto bg = create_buffer_bind_group(device(), "bg", bgl.get(), bs);
  for (int round = 0; round < 2; ++round)
  for (const char* entry : {"zero_histograms", "calculate_histogram", "prefix_histogram", "scatter_even", "scatter_odd", "scatter_even", "scatter_odd"}) {
    auto p = create_compute_pipeline(device(), entry, pl.get(), module.get(), entry);
    auto t1 = std::chrono::steady_clock::now();
    auto enc = encoder();
    { ComputePass pass(enc.get(), "x"); pass.set(p.get(), bg.get());
      if (std::string(entry) == "prefix_histogram") pass.dispatch(4); else pass.dispatch_indirect(disp.get()); }
    submit(std::move(enc));
    auto t2 = std::chrono::steady_clock::now();
    printf("%s %.1f ms\n", entry, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
}
}
