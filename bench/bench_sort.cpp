// Sorting 1,000,000 depth keys: the GPU radix sort (keys with their splat
// indices, as the frame sorts them) against std::sort of the same keys on
// the CPU, in one run. Items per second = keys per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "brisa/gpu/radix_sorter.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/sync.h"

namespace {

using namespace qorm;

constexpr std::uint32_t kBlock = 3840;  // keys per sort block

// Depth keys as the preprocess stage writes them: bit patterns of floats in [0, 1).
std::vector<std::uint32_t> random_keys(std::size_t n) {
  // The fixed seed gives the same keys on each call with the same n, so the GPU and CPU benchmarks
  // sort identical data.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> depth(0.0f, 1.0f);
  std::vector<std::uint32_t> keys(n);
  for (auto& k : keys) {
    const float d = depth(rng);
    // For non-negative IEEE floats the bit patterns, compared as unsigned integers, order as the
    // values do, so an integer sort of these keys is a sort by depth.
    std::memcpy(&k, &d, 4);
  }
  return keys;
}

gpu::GpuContext* context() {
  // Created on the first call and then kept; a failed creation is kept too, as null, so callers
  // have to test the result.
  static std::unique_ptr<gpu::GpuContext> ctx = [] {
    auto c = gpu::create_gpu_context();
    return c ? std::make_unique<gpu::GpuContext>(std::move(*c)) : nullptr;
  }();
  return ctx.get();
}

void submit(const gpu::GpuContext& ctx, gpu::CommandEncoder& encoder) {
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx.queue.get(), 1, &raw);
}

void BM_GpuRadixSort(benchmark::State& state) {
  gpu::GpuContext* ctx = context();
  if (ctx == nullptr) return state.SkipWithError("no GPU device");
  const auto n = std::uint32_t(state.range(0));
  // Rounded up so that a partly filled last block is counted: 1,000,000 keys need 261 blocks,
  // which hold 1,002,240.
  const std::uint32_t blocks = (n + kBlock - 1) / kBlock;
  const std::vector<std::uint32_t> keys = random_keys(n);
  std::vector<std::uint32_t> payload(n);
  std::iota(payload.begin(), payload.end(), 0u);
  const WGPUDevice dev = ctx->device.get();
  const auto usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
  // Sized by whole blocks, at four 32-bit words per key slot: 16,035,840 bytes for 261 blocks, of
  // which the upload below fills the first 4,000,000.
  gpu::Buffer key_buffer = gpu::create_buffer(dev, "bench keys", 16ull * blocks * kBlock, usage);
  gpu::Buffer payload_buffer = gpu::create_buffer(dev, "bench payload", 4ull * n, usage);
  // Workgroup counts in x, y and z for the indirect dispatch, one group per block in x.
  const std::uint32_t dispatch[3] = {blocks, 1, 1};
  gpu::Buffer indirect = gpu::create_buffer_from<std::uint32_t>(
      dev, "bench sort dispatch", dispatch, WGPUBufferUsage_Indirect | WGPUBufferUsage_Storage);
  brisa::RadixSorter sorter = brisa::RadixSorter::create(dev, key_buffer.get(), payload_buffer.get());

  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();  // fresh unsorted keys for every sort
    wgpuQueueWriteBuffer(ctx->queue.get(), key_buffer.get(), 0, keys.data(), 4ull * n);
    wgpuQueueWriteBuffer(ctx->queue.get(), payload_buffer.get(), 0, payload.data(), 4ull * n);
    // The uploads must finish before the clock resumes, or their cost would count as sorting.
    gpu::wait_idle(*ctx);
    state.ResumeTiming();
    gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(dev, nullptr));
    sorter.sort(encoder.get(), sorter.bind_group().get(), indirect.get());
    submit(*ctx, encoder);
    // Submitting returns before the GPU is done; this wait makes the measured time cover the sort
    // itself.
    gpu::wait_idle(*ctx);
    if (!checked) {  // a wrong sort's speed is worth nothing
      state.PauseTiming();
      // Read back after the first sort only, with the clock stopped; the keys' order is tested,
      // not the payload's.
      auto sorted = gpu::read_buffer_as<std::uint32_t>(*ctx, key_buffer.get(), 0, n);
      if (!sorted || !std::is_sorted(sorted->begin(), sorted->end()))
        return state.SkipWithError("the GPU sort did not sort");
      checked = true;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdSort(benchmark::State& state) {
  const std::vector<std::uint32_t> keys = random_keys(std::size_t(state.range(0)));
  std::vector<std::uint32_t> work;
  for (auto _ : state) {
    state.PauseTiming();
    // std::sort works in place, so each iteration starts from the unsorted keys again, copied
    // outside the timing.
    work = keys;
    state.ResumeTiming();
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Wall time is used because the calling thread's CPU time would leave out work done on the GPU.
BENCHMARK(BM_GpuRadixSort)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdSort)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
