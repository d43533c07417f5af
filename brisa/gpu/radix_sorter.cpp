// The radix sorter's GPU objects and its per-frame passes.
#include "brisa/gpu/radix_sorter.h"

#include <array>
#include <span>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/gpu_util.h"
#include "brisa/gpu/shader_text.h"
#include "brisa/gpu/stage_bindings.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {
namespace {

// The sort's parameters as the kernels read them ("radix sort uniform buffer").
struct GeneralInfo {
  // The two counts differ whenever the key count is not a multiple of the block size: create()
  // stores n here and n rounded up to whole blocks in padded_size.
  std::uint32_t num_keys;
  std::uint32_t padded_size;
  // create() uploads both pass fields as 0 and sort() does not write them from the CPU. Its two
  // rounds record identical dispatches, so whatever tells one round from the next has to come from
  // state the kernels keep in the bound buffers.
  std::uint32_t even_pass;
  std::uint32_t odd_pass;
};
// The infos binding below is declared with this size, so a new field changes the layout the
// kernels must agree on.
static_assert(sizeof(GeneralInfo) == 16);

// The sort template's bindings.
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
// The order is a contract: create() hands over its buffers as an array in this same order, with no
// names to catch a swap.
constexpr StageBinding kSortBindings[]{
    {"infos", BindingKind::Storage, kCompute, {}, sizeof(GeneralInfo)},
    {"histograms", BindingKind::Storage, kCompute},
    {"keys", BindingKind::Storage, kCompute},
    {"keys_b", BindingKind::Storage, kCompute},
    {"payload_a", BindingKind::Storage, kCompute},
    {"payload_b", BindingKind::Storage, kCompute},
};

// The sort's five pipelines (label and entry point), the scatters with the
// spin limit's constant when one is set.
struct SortPipeline {
  std::string_view label;
  std::string_view entry_point;
  // Decides in sort_pipeline_key whether the spin limit's constant is passed on or dropped.
  bool scatter;
};
// create() pairs these rows by index with the sorter's pipeline members, so a row added or moved
// here needs the same change in its `made` array.
constexpr SortPipeline kSortPipelines[]{
    {"Zero the histograms", "zero_histograms", false}, {"calculate_histogram", "calculate_histogram", false},
    {"prefix_histogram", "prefix_histogram", false},   {"scatter_even", "scatter_even", true},
    {"scatter_odd", "scatter_odd", true},
};

// Dropping the constants for the first three kernels keeps their keys the same whether or not a
// spin limit is set, so only the two scatters differ between such sorters.
qorm::gpu::ComputePipelineKey sort_pipeline_key(const SortPipeline& p, std::span<const WGPUBindGroupLayoutEntry> entries,
                                                std::string_view source,
                                                std::span<const WGPUConstantEntry> constants) {
  return {.label = p.label,
          .entries = entries,
          .wgsl = source,
          .entry_point = p.entry_point,
          .constants = p.scatter ? constants : std::span<const WGPUConstantEntry>()};
}

}  // namespace

// Passes no constants, so the keys equal those of create() without a spin limit. With a limit set,
// the two scatter keys differ from the ones prepared here.
void RadixSorter::prepare(qorm::gpu::PipelineCache& pipelines) {
  const auto entries = layout_entries(kSortBindings);
  const std::string source = radix_sort_shader_text(shaders::as_text(shaders::radix_sort_wgsl()));
  for (const SortPipeline& p : kSortPipelines) pipelines.prepare_compute(sort_pipeline_key(p, entries, source, {}));
}

RadixSorter RadixSorter::create(WGPUDevice device, WGPUBuffer keys, WGPUBuffer payload,
                                std::optional<std::uint32_t> lookback_spin_limit,
                                qorm::gpu::PipelineCache* pipelines) {
  using namespace gpu_util;
  auto log = qorm::log::get("brisa::radix_sorter");
  std::optional<qorm::gpu::PipelineCache> own;
  // The fallback cache is a local of this function. It has to stay alive to the end because the
  // bind group's layout is fetched from it after the pipelines are made.
  qorm::gpu::PipelineCache& cache = pipelines ? *pipelines : own.emplace(nullptr, device);
  RadixSorter s;
  log->debug("Creating radix sorter without bind groups");
  const auto entries = layout_entries(kSortBindings);
  {
    const std::string source = radix_sort_shader_text(shaders::as_text(shaders::radix_sort_wgsl()));
    WGPUConstantEntry spin_limit{};
    spin_limit.key = qorm::gpu::view("rs_lookback_spin_limit");
    spin_limit.value = lookback_spin_limit.value_or(0);
    // An explicit limit of 0 still passes one constant, while no limit passes none and leaves the
    // shader's own default; the 0 from value_or is then unused. The span points at spin_limit,
    // which must outlive the loop below.
    const std::span<const WGPUConstantEntry> constants =
        lookback_spin_limit ? std::span<const WGPUConstantEntry>(&spin_limit, 1) : std::span<const WGPUConstantEntry>();
    // Same order as kSortPipelines, which the loop walks with the same index.
    qorm::gpu::ComputePipeline* made[]{&s.zero_pipeline_, &s.histogram_pipeline_, &s.prefix_pipeline_,
                                       &s.scatter_even_pipeline_, &s.scatter_odd_pipeline_};
    for (std::size_t i = 0; i < std::size(kSortPipelines); ++i)
      *made[i] = cache.compute(sort_pipeline_key(kSortPipelines[i], entries, source, constants));
  }
  log->info("Radix sorter created");

  log->debug("Creating radix sorter internal sort buffers");
  const std::uint64_t payload_size = wgpuBufferGetSize(payload);
  const std::uint64_t n = payload_size / 4;
  // Rounds up to whole blocks. With blocks of 3840 keys, n = 10000 gives 13839 / 3840 = 3 blocks,
  // or 11520 padded slots; n = 0 gives no blocks.
  const std::uint64_t blocks = (n + kSortBlockSize - 1) / kSortBlockSize;
  s.n_ = static_cast<std::uint32_t>(n);
  // Sized for the padded slots, since the filler keys after n are sorted along with the real ones:
  // 46080 bytes for n = 10000. The payload's second array below has room for n entries only.
  s.keys_b_ = qorm::gpu::create_buffer(device, "radix sort keys auxiliary buffer", 4 * kSortBlockSize * blocks,
                                       WGPUBufferUsage_Storage);
  s.payload_b_ = qorm::gpu::create_buffer(device, "radix sort payload auxiliary buffer", payload_size / 4 * 4,
                                          WGPUBufferUsage_Storage);
  // A fixed part plus a part for each block: 3 blocks make 4096 + 3072 = 7168 bytes.
  s.internal_ = qorm::gpu::create_buffer(device, "Internal radix sort buffer", 4096 + 1024 * blocks,
                                         WGPUBufferUsage_Storage);
  const GeneralInfo info{s.n_, static_cast<std::uint32_t>(kSortBlockSize * blocks), 0, 0};
  s.info_ = qorm::gpu::create_buffer_from(device, "radix sort uniform buffer", std::span<const GeneralInfo>(&info, 1),
                                          WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  // The platform refuses zero-sized bindings: without keys there is no bind
  // group and nothing to sort.
  if (n == 0) {
    log->info("Radix sorter created");
    return s;
  }
  // Taken from the same cache and entries as the pipelines, so the bind group fits all five of
  // them.
  const auto& group_layout = cache.layout("radix sort bind group layout", entries).group;
  const std::array<WGPUBuffer, std::size(kSortBindings)> bound{s.info_.get(), s.internal_.get(), keys,
                                        s.keys_b_.get(), payload, s.payload_b_.get()};
  s.bind_group_ = create_buffer_bind_group(device, "radix sort bind group", group_layout.get(), bound);
  log->info("Radix sorter created");
  return s;
}

// The group may be another than the sorter's own, but it must follow kSortBindings, and n_ still
// decides whether anything is recorded. The dispatch size must be written by earlier work in the
// queue, as the GPU reads it when the passes run.
void RadixSorter::sort(WGPUCommandEncoder encoder, WGPUBindGroup bind_group, WGPUBuffer dispatch_indirect) {
  if (n_ == 0) return;
  {
    gpu_util::ComputePass pass(encoder, "zeroing the histogram");
    pass.set(zero_pipeline_.get(), bind_group);
    pass.dispatch_indirect(dispatch_indirect);
  }
  {
    gpu_util::ComputePass pass(encoder, "calculate histogram");
    pass.set(histogram_pipeline_.get(), bind_group);
    pass.dispatch_indirect(dispatch_indirect);
  }
  {
    gpu_util::ComputePass pass(encoder, "prefix histogram");
    pass.set(prefix_pipeline_.get(), bind_group);
    // A fixed four workgroups, unlike its neighbours, which follow the number of blocks in the
    // indirect buffer.
    pass.dispatch(4);
  }
  {
    gpu_util::ComputePass pass(encoder, "radix sort scatter keyvals");
    // Set once for all four scatters: the group stays bound across the pipeline changes because
    // both pipelines share one layout.
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, bind_group, 0, nullptr);
    // Each round scatters two digits, A to B and back: the result is in A.
    for (int round = 0; round < 2; ++round) {
      // Even must come before odd in each round, as it reads the arrays that odd writes back to.
      // Two rounds of two 8-bit digits cover the 32-bit key.
      wgpuComputePassEncoderSetPipeline(pass.get(), scatter_even_pipeline_.get());
      pass.dispatch_indirect(dispatch_indirect);
      wgpuComputePassEncoderSetPipeline(pass.get(), scatter_odd_pipeline_.get());
      pass.dispatch_indirect(dispatch_indirect);
    }
  }
}

}  // namespace brisa
