// The postprocess stage's pipelines and bind groups.
#include "brisa/gpu/postprocessor.h"

#include <algorithm>
#include <array>

#include "brisa/gpu/gpu_util.h"
#include "brisa/gpu/shader_text.h"
#include "brisa/gpu/stage_bindings.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/resources.h"

namespace brisa {
namespace {

// The postprocess template's bindings; the main pass binds all but the last.
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
// Turns query results into selection bits with two compute passes: the pre pass writes the
// dispatch size that the main pass then runs with. create builds a separate layout, shader text
// and pipeline for each pass, then binds the viewer's buffers in the order of this table. record
// relies on the workgroup size that create put into the shader texts. Without splats the bind
// groups stay null, and record does nothing.
constexpr StageBinding kPostprocessBindings[]{
    {"query", BindingKind::Uniform, kCompute},
    {"query_result_count", BindingKind::ReadOnlyStorage, kCompute},
    {"query_results", BindingKind::ReadOnlyStorage, kCompute},
    {"selection", BindingKind::Storage, kCompute},
    {"indirect_args", BindingKind::Storage, kCompute},  // the pre pass's only
};
// The index of the last entry, 4, is also the number of bindings before it. The main pass has to
// leave indirect_args out, since WebGPU forbids one dispatch to use a buffer both as writable
// storage and as its indirect arguments.
constexpr std::uint32_t kMainBindings = binding_of(kPostprocessBindings, "indirect_args");

}  // namespace

qorm::Expected<Postprocessor, ViewerError> Postprocessor::create(qorm::gpu::PipelineCache& pipelines,
                                                                 const ViewerBuffers& buffers) {
  using namespace gpu_util;
  WGPUDevice device = pipelines.device();
  auto log = qorm::log::get("brisa::postprocessor");
  const WGPULimits limits = device_limits(device);
  Postprocessor p;
  // Kept within both device limits: 256 invocations and an X limit of 1024 give 256. The lower
  // bound of 1 keeps the division in record valid.
  p.workgroup_size_ = std::max(1u, std::min(limits.maxComputeInvocationsPerWorkgroup, limits.maxComputeWorkgroupSizeX));
  const std::string_view template_text = shaders::as_text(shaders::postprocess_wgsl());
  // The query results may be split over the bindings after the table: the
  // pre shader's whole table, the main one's without indirect_args.
  constexpr std::uint32_t kQueryResults = binding_of(kPostprocessBindings, "query_results");
  const std::span<const StageBinding> main_table = std::span(kPostprocessBindings).first(kMainBindings);
  // The pre shader's table has 5 bindings and the main one's 4, so the extra query result ranges
  // get different binding numbers. Hence each pass has its own splits, entries and source, which
  // must not be mixed.
  const std::vector<SplitArray> pre_splits =
      stage_split_arrays(buffers.bindings, std::size(kPostprocessBindings), -1, kQueryResults);
  const std::vector<SplitArray> splits = stage_split_arrays(buffers.bindings, kMainBindings, -1, kQueryResults);

  log->debug("Creating postprocessor bind group layouts");
  const std::vector<WGPUBindGroupLayoutEntry> pre_entries =
      with_split_entries(layout_entries(kPostprocessBindings), pre_splits);
  const std::vector<WGPUBindGroupLayoutEntry> entries = with_split_entries(layout_entries(main_table), splits);
  p.pre_bind_group_layout_ = pipelines.layout("Postprocessor Pre Bind Group Layout", pre_entries).group.clone();
  const auto pre_source =
      split_stage_shader(postprocess_pre_shader_text(template_text, p.workgroup_size_), pre_splits);
  if (!pre_source) return qorm::unexpected(pre_source.error());
  log->debug("Creating postprocessor pre pipeline");
  p.pre_pipeline_ = pipelines.compute(
      {.label = "Postprocessor Pre Pipeline", .entries = pre_entries, .wgsl = *pre_source, .entry_point = "pre_main"});

  log->debug("Creating postprocessor pipeline");
  p.bind_group_layout_ = pipelines.layout("Postprocessor Bind Group Layout", entries).group.clone();
  const auto source = split_stage_shader(postprocess_main_shader_text(template_text, p.workgroup_size_), splits);
  if (!source) return qorm::unexpected(source.error());
  p.pipeline_ =
      pipelines.compute({.label = "Postprocessor Pipeline", .entries = entries, .wgsl = *source, .entry_point = "main"});
  log->info("Postprocessor created");

  // The platform refuses zero-sized bindings: no bind groups without splats.
  if (wgpuBufferGetSize(buffers.query_results.get()) == 0) return p;
  log->debug("Creating postprocessor bind groups");
  // Position is the binding number here, so this list must follow the order of
  // kPostprocessBindings.
  const std::array<WGPUBuffer, std::size(kPostprocessBindings)> bound{buffers.query.get(), buffers.query_result_count.get(),
                                        buffers.query_results.get(), buffers.selection.get(),
                                        buffers.postprocess_indirect_args.get()};
  p.pre_bind_group_ =
      create_buffer_bind_group(device, "Pre Postprocessor Pre Bind Group", p.pre_bind_group_layout_.get(), bound,
                               pre_splits);
  // Drops the last buffer, the indirect arguments, to match the main layout's four table entries.
  p.bind_group_ = create_buffer_bind_group(device, "Postprocessor Bind Group", p.bind_group_layout_.get(),
                                           std::span(bound).first(kMainBindings), splits);
  return p;
}

void Postprocessor::record(WGPUCommandEncoder encoder, WGPUBuffer indirect_args,
                           std::uint32_t selection_words) const {
  // Null when create found an empty query result buffer.
  if (!bind_group_) return;
  {
    // At least one invocation: the first writes the dispatch size.
    gpu_util::ComputePass pass(encoder, "Postprocessor Pre Compute Pass");
    pass.set(pre_pipeline_.get(), pre_bind_group_.get());
    // Rounds up to whole workgroups: 1000 words at size 256 give (1000 + 255) / 256 = 4. The sum
    // is taken in 64 bits so that a large word count can't wrap.
    pass.dispatch(std::max(1u, static_cast<std::uint32_t>((std::uint64_t{selection_words} + workgroup_size_ - 1) /
                                                          workgroup_size_)));
  }
  {
    // Must follow the pre pass, which writes the group counts that this dispatch reads from the
    // start of `indirect_args`.
    gpu_util::ComputePass pass(encoder, "Postprocessor Compute Pass");
    pass.set(pipeline_.get(), bind_group_.get());
    pass.dispatch_indirect(indirect_args);
  }
}

}  // namespace brisa
