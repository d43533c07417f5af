#include <gtest/gtest.h>
#include <chrono>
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
