// The preprocess stage's GPU objects and its per-frame passes.
#include "brisa/gpu/preprocessor.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <span>
#include <vector>

#include "brisa/gpu/gpu_util.h"
#include "brisa/gpu/shader_text.h"
#include "brisa/gpu/stage_bindings.h"
#include "brisa/gpu/viewer.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/resources.h"

namespace brisa {
namespace {

// The preprocess template's bindings; gaussians_chunk only for a scene
// whose packed splats are split (the main pass then runs once per range).
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
// Builds one shader text with three entry points and records them each frame as a pre, a main and
// a post pass. preprocess_shader derives the splits, layout entries and source from a scene's
// bindings; prepare uses it to hand pipeline keys to the cache early, and create uses it for the
// real pipelines and bind groups. The table's order fixes the binding numbers, so the buffer list
// in create has to change with it. A scene with split splats gets one bind group and one main
// dispatch per range.
constexpr StageBinding kPreprocessBindings[]{
    {"camera", BindingKind::Uniform, kCompute},
    {"model_transform", BindingKind::Uniform, kCompute},
    {"gaussians", BindingKind::ReadOnlyStorage, kCompute},
    {"indirect_args", BindingKind::Storage, kCompute},
    {"radix_sort_indirect_args", BindingKind::Storage, kCompute},
    {"indirect_indices", BindingKind::Storage, kCompute},
    {"gaussians_depth", BindingKind::Storage, kCompute},
    {"query", BindingKind::Uniform, kCompute},
    {"query_result_count", BindingKind::Storage, kCompute},
    {"query_results", BindingKind::Storage, kCompute},
    {"gaussians_edit", BindingKind::Storage, kCompute},
    {"selection", BindingKind::ReadOnlyStorage, kCompute},
    {"selection_edit", BindingKind::Uniform, kCompute},
    {"gaussians_chunk", BindingKind::Uniform, kCompute},
};
constexpr std::uint32_t kGaussians = binding_of(kPreprocessBindings, "gaussians");
// As the last entry, its index, 13, is also the table length of an unsplit scene and the number of
// buffers create lists before the chunk buffer.
constexpr std::uint32_t kGaussiansChunk = binding_of(kPreprocessBindings, "gaussians_chunk");

// X of the main pass's workgroup size (X, 1, 1) on `device`.
std::uint32_t workgroup_x(WGPUDevice device) {
  const WGPULimits limits = gpu_util::device_limits(device);
  // A group of (X, 1, 1) has X invocations, so the smaller limit bounds it. The result is at least
  // 1 because the dispatch counts divide by it.
  return std::max(1u, std::min(limits.maxComputeInvocationsPerWorkgroup, limits.maxComputeWorkgroupSizeX));
}

// What the three pipelines of a scene bound as `bindings` are made of.
struct PreprocessShader {
  // Kept beside the entries and source they shaped, since create must bind the buffers with the
  // same splits.
  std::vector<SplitArray> splits;
  std::vector<WGPUBindGroupLayoutEntry> entries;
  std::string source;
  // The order is pre, main, post, and create picks the pipelines by these indices. All three share
  // the same entries and source, so one bind group fits each of them.
  std::array<qorm::gpu::ComputePipelineKey, 3> keys() const {
    return {qorm::gpu::ComputePipelineKey{
                .label = "Preprocessor Pre Pipeline", .entries = entries, .wgsl = source, .entry_point = "pre_main"},
            {.label = "Preprocessor Pipeline", .entries = entries, .wgsl = source, .entry_point = "main"},
            {.label = "Preprocessor Post Pipeline", .entries = entries, .wgsl = source, .entry_point = "post_main"}};
  }
};

qorm::Expected<PreprocessShader, ViewerError> preprocess_shader(const SceneBindings& bindings,
                                                                std::uint32_t workgroup_size) {
  using namespace gpu_util;
  // A scene above one binding runs the main pass once per range of packed
  // splats, with the range's start in gaussians_chunk; the query results
  // may be split over the bindings after the table.
  const BindingSplit& chunks = bindings.gaussians;
  // A split scene takes all 14 entries, an unsplit one the first 13. The table's size is also
  // passed on as the start of the extra query result bindings, which thus move up by one when the
  // chunk binding is present.
  const std::span<const StageBinding> table =
      std::span(kPreprocessBindings).first(chunks.split() ? kGaussiansChunk + 1 : kGaussiansChunk);
  PreprocessShader shader;
  shader.splits = stage_split_arrays(bindings, std::uint32_t(table.size()), -1,
                                     binding_of(kPreprocessBindings, "query_results"));
  shader.entries = with_split_entries(layout_entries(table), shader.splits);
  std::string source =
      preprocess_shader_text(shaders::as_text(shaders::preprocess_wgsl()), workgroup_size, packing_snippets_in_use());
  // Works on the assembled text before the query results are split, so split_stage_shader receives
  // the source with the chunk changes already in it.
  if (chunks.split()) {
    auto chunked = chunk_preprocess_shader(source, kGaussiansChunk);
    if (!chunked) return qorm::unexpected(std::move(chunked).error());
    source = std::move(*chunked);
  }
  auto split = split_stage_shader(source, shader.splits);
  if (!split) return qorm::unexpected(std::move(split).error());
  shader.source = std::move(*split);
  return shader;
}

}  // namespace

// Uses the same assembly and workgroup size as create, so the keys match for a scene whose
// bindings give the same entries and text. If the text can't be assembled it just returns; create
// repeats the assembly and reports the error.
void Preprocessor::prepare(qorm::gpu::PipelineCache& pipelines) {
  const auto shader = preprocess_shader(scene_bindings(1, scene_limits(pipelines.device())), workgroup_x(pipelines.device()));
  if (!shader) return;
  for (const auto& key : shader->keys()) pipelines.prepare_compute(key);
}

qorm::Expected<Preprocessor, ViewerError> Preprocessor::create(qorm::gpu::PipelineCache& pipelines,
                                                               const ViewerBuffers& buffers) {
  using namespace gpu_util;
  WGPUDevice device = pipelines.device();
  auto log = qorm::log::get("brisa::preprocessor");
  const BindingSplit& chunks = buffers.bindings.gaussians;
  Preprocessor p;
  p.workgroup_size_ = workgroup_x(device);

  log->debug("Creating preprocessor bind group layout");
  // Everything below draws on this one result, which keeps layout, pipelines and bind groups in
  // agreement.
  auto shader = preprocess_shader(buffers.bindings, p.workgroup_size_);
  if (!shader) return qorm::unexpected(std::move(shader).error());
  const std::vector<SplitArray>& splits = shader->splits;
  p.bind_group_layout_ = pipelines.layout("Preprocessor Bind Group Layout", shader->entries).group.clone();
  log->info("{}", shader->source);
  log->debug("Creating preprocessor pipelines");
  const auto keys = shader->keys();
  p.pre_pipeline_ = pipelines.compute(keys[0]);
  p.pipeline_ = pipelines.compute(keys[1]);
  p.post_pipeline_ = pipelines.compute(keys[2]);
  log->info("Preprocessor created");

  // The platform refuses zero-sized bindings: a scene without splats gets no
  // bind group and records nothing.
  if (wgpuBufferGetSize(buffers.gaussians.get()) == 0) return p;
  log->debug("Creating preprocessor bind group");
  // In table order; the chunk buffer follows for a split scene.
  std::vector<WGPUBuffer> bound{
      buffers.camera.get(),           buffers.model_transform.get(),  buffers.gaussians.get(),
      buffers.indirect_args.get(),    buffers.radix_sort_indirect_args.get(),
      buffers.indirect_indices.get(), buffers.gaussians_depth.get(),  buffers.query.get(),
      buffers.query_result_count.get(), buffers.query_results.get(), buffers.gaussians_edit.get(),
      buffers.selection.get(),        buffers.selection_edit.get(),
  };
  // Each buffer's position is its binding number, so a buffer missing from the list would shift
  // those after it.
  assert(bound.size() == kGaussiansChunk);
  if (!chunks.split()) {
    p.bind_group_ =
        create_buffer_bind_group(device, "Preprocessor Bind Group", p.bind_group_layout_.get(), bound, splits);
    p.chunk_sizes_ = {static_cast<std::uint32_t>(chunks.count)};
    return p;
  }
  // One bind group per range: the range at the gaussians' binding and its
  // start in gaussians_chunk.
  constexpr std::uint64_t kChunkStride = 256;  // the uniform offset alignment
  // One 256-byte slot, or 64 words, per range: three ranges take 192 words, with their starts at
  // words 0, 64 and 128. The rest stays zero.
  std::vector<std::uint32_t> starts(chunks.bindings * kChunkStride / 4, 0);
  for (std::uint32_t c = 0; c < chunks.bindings; ++c)
    starts[c * kChunkStride / 4] = static_cast<std::uint32_t>(c * chunks.per_binding);
  p.chunk_buffer_ = qorm::gpu::create_buffer_from(device, "Preprocessor Chunk Buffer",
                                                  std::span<const std::uint32_t>(starts),
                                                  WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  // Lands at index 13, the binding of gaussians_chunk, and must be in the list before the bind
  // groups below refer to it.
  bound.push_back(p.chunk_buffer_.get());
  for (std::uint32_t c = 0; c < chunks.bindings; ++c) {
    // Range c of the packed splats goes with slot c of the chunk buffer, of which 16 bytes are
    // bound. The other buffers are bound alike in every group.
    const std::array<BoundRange, 2> ranges{BoundRange{kGaussians, chunks.offset(c), chunks.size(c)},
                                           BoundRange{kGaussiansChunk, c * kChunkStride, 16}};
    p.chunk_bind_groups_.push_back(create_buffer_bind_group(
        device, c == 0 ? "Preprocessor Bind Group" : "Preprocessor Chunk Bind Group", p.bind_group_layout_.get(),
        bound, splits, ranges));
    // The range's size in bytes over the size of one element gives its number of splats, which
    // preprocess turns into workgroups.
    p.chunk_sizes_.push_back(static_cast<std::uint32_t>(chunks.size(c) / chunks.element_size));
  }
  // The pre and post passes run once with the first range's group. Setting bind_group_ also lets
  // preprocess get past its null check.
  p.bind_group_ = p.chunk_bind_groups_.front().clone();
  return p;
}

// Records the passes in the fixed order pre, main, post. `count` matters just for an unsplit
// scene; a split one goes by the sizes stored in create.
void Preprocessor::preprocess(WGPUCommandEncoder encoder, std::uint32_t count) {
  if (!bind_group_) return;
  {
    gpu_util::ComputePass pass(encoder, "Preprocessor Pre Compute Pass");
    pass.set(pre_pipeline_.get(), bind_group_.get());
    pass.dispatch(1);
  }
  {
    gpu_util::ComputePass pass(encoder, "Preprocessor Compute Pass");
    if (chunk_bind_groups_.empty()) {
      pass.set(pipeline_.get(), bind_group_.get());
      // Rounds up in 64 bits, so a count near the 32-bit limit can't wrap: 1000 splats at
      // workgroup size 256 give 4 groups. A count of 0 gives 0 groups, which WebGPU accepts as a
      // dispatch without work.
      const std::uint32_t groups =
          static_cast<std::uint32_t>((std::uint64_t{count} + workgroup_size_ - 1) / workgroup_size_);
      pass.dispatch(groups);
    } else {
      // One dispatch per range of packed splats, each over its own splats.
      for (std::size_t c = 0; c < chunk_bind_groups_.size(); ++c) {
        pass.set(pipeline_.get(), chunk_bind_groups_[c].get());
        // Rounded up per range, not over the total: ranges of 1000 and 500 splats at size 256 take
        // 4 and 2 groups.
        pass.dispatch(static_cast<std::uint32_t>((std::uint64_t{chunk_sizes_[c]} + workgroup_size_ - 1) /
                                                 workgroup_size_));
      }
    }
  }
  {
    // Recorded after the main dispatches of all ranges, so it sees their combined writes to the
    // shared buffers.
    gpu_util::ComputePass pass(encoder, "Preprocessor Post Compute Pass");
    pass.set(post_pipeline_.get(), bind_group_.get());
    pass.dispatch(1);
  }
}

}  // namespace brisa
