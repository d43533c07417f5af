// The pipelines of one device, made once and handed out again: a stage asks
// the cache for a pipeline by what it is made of (the WGSL text, the entry
// point, the bind group layout's entries, the constants; for a render
// pipeline also the target format and depth state) and gets the one made
// before for the same, or a new one. Shader modules and layouts are shared
// the same way, so bind groups made with layout() fit every pipeline made
// over the same entries.
//
// Usage:
//   qorm::gpu::PipelineCache cache(ctx.instance.get(), ctx.device.get());
//   cache.prepare_compute({...});                         // starts it in the background
//   auto layout = cache.layout("Stage Layout", entries);  // bind groups use layout.group
//   gpu::ComputePipeline p = cache.compute({.label = "Stage", .entries = entries,
//                                           .wgsl = text, .entry_point = "main"});
// One thread uses a cache (the device's thread); prepared pipelines are made
// by the library's own workers and waited for when asked.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/webgpu/handles.h"
#include "platform/webgpu/render_targets.h"

namespace qorm::gpu {

// What a compute pipeline over one bind group (group 0) is made of.
struct ComputePipelineKey {
  std::string_view label;
  std::span<const WGPUBindGroupLayoutEntry> entries;
  std::string_view wgsl;
  std::string_view entry_point;
  std::span<const WGPUConstantEntry> constants = {};
};

// What an alpha-blended render pipeline (render_targets.h) over one bind
// group is made of: the shader, its entries, target and depth state.
struct RenderPipelineKey {
  std::string_view label;
  std::span<const WGPUBindGroupLayoutEntry> entries;
  std::string_view wgsl;
  std::string_view vertex_entry;
  std::string_view fragment_entry;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  const WGPUDepthStencilState* depth_stencil = nullptr;
  bool strip = false;
};

class PipelineCache {
 public:
  // `instance` is the device's (for waiting on prepared pipelines); null:
  // prepare_compute makes nothing ahead.
  PipelineCache(WGPUInstance instance, WGPUDevice device);
  ~PipelineCache();  // waits for the pipelines still being made
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;

  WGPUDevice device() const { return device_.get(); }

  // The bind group layout over `entries` and the pipeline layout over it alone.
  struct Layout {
    BindGroupLayout group;
    PipelineLayout pipeline;
  };
  const Layout& layout(std::string_view label, std::span<const WGPUBindGroupLayoutEntry> entries);

  // The module of `wgsl` (compilation messages logged as create_shader_module).
  WGPUShaderModule shader_module(std::string_view label, std::string_view wgsl);

  // The pipeline made before for the same key (waiting for it when it is
  // still being made), else a new one.
  ComputePipeline compute(const ComputePipelineKey& key);
  RenderPipeline render(const RenderPipelineKey& key);

  // Starts making the pipeline on the library's workers unless the cache
  // has it or is making it; compute() of the same key then waits for it.
  void prepare_compute(const ComputePipelineKey& key);

  // How many pipelines this cache has made (compute and render, prepared ones included).
  std::size_t pipelines_created() const { return pipelines_created_; }

 private:
  struct Pending;
  std::string compute_key(const ComputePipelineKey& key) const;
  ComputePipeline wait_for(const std::string& key);

  Instance instance_;
  Device device_;
  std::map<std::string, Layout, std::less<>> layouts_;
  std::map<std::string, ShaderModule, std::less<>> modules_;
  std::map<std::string, ComputePipeline, std::less<>> compute_;
  std::map<std::string, RenderPipeline, std::less<>> render_;
  std::map<std::string, std::unique_ptr<Pending>, std::less<>> pending_;
  std::size_t pipelines_created_ = 0;
};

}  // namespace qorm::gpu
