// The device's pipelines, shader modules and layouts, keyed by what they are made of.
#include "platform/webgpu/pipeline_cache.h"

#include <atomic>
#include <cstring>

#include "platform/log.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/sync.h"

namespace qorm::gpu {
namespace {

// Appends the bytes of a trivially copyable value.
template <class T>
void put(std::string& key, const T& value) {
  // Raw bytes serve as the key, so equality is bitwise: constants 0.0 and -0.0 give two different
  // keys. Pass scalars only, since padding bytes inside a struct could differ between equal
  // values.
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& key, std::string_view text) {
  // The length goes first so that neighbouring texts cannot run together: "ab" then "c" and "a"
  // then "bc" would otherwise both append "abc".
  put(key, text.size());
  key.append(text);
}

// The entries' fields one by one (the structs hold pointers and padding).
std::string entries_key(std::span<const WGPUBindGroupLayoutEntry> entries) {
  std::string key;
  // The count marks where the entries end and the next part of a longer key begins. Entries are
  // taken in the order given, so the same bindings listed in another order make a separate layout.
  put(key, entries.size());
  for (const WGPUBindGroupLayoutEntry& e : entries) {
    put(key, e.binding);
    put(key, e.visibility);
    put(key, e.bindingArraySize);
    put(key, e.buffer.type);
    put(key, e.buffer.hasDynamicOffset);
    put(key, e.buffer.minBindingSize);
    put(key, e.sampler.type);
    put(key, e.texture.sampleType);
    put(key, e.texture.viewDimension);
    put(key, e.texture.multisampled);
    put(key, e.storageTexture.access);
    put(key, e.storageTexture.format);
    put(key, e.storageTexture.viewDimension);
  }
  return key;
}

void put_stencil_face(std::string& key, const WGPUStencilFaceState& s) {
  put(key, s.compare);
  put(key, s.failOp);
  put(key, s.depthFailOp);
  put(key, s.passOp);
}

}  // namespace

// A pipeline being made by the library; the callback fills it in.
struct PipelineCache::Pending {
  // Set last by the callback, after the pipeline is stored, so a thread that sees true also sees
  // the finished pipeline.
  std::atomic<bool> done{false};
  ComputePipeline pipeline;
  // A copy, because the view in the caller's key may be gone by the time the callback logs it.
  std::string label;
};

// Takes its own references, so the caller may release its instance and device while the cache
// lives.
PipelineCache::PipelineCache(WGPUInstance instance, WGPUDevice device)
    : instance_(Instance::retain(instance)), device_(Device::retain(device)) {}

PipelineCache::~PipelineCache() {
  // The callbacks write into the pending entries: none may outlive them.
  for (auto& [key, pending] : pending_) process_events_until(instance_.get(), pending->done);
}

const PipelineCache::Layout& PipelineCache::layout(std::string_view label,
                                                   std::span<const WGPUBindGroupLayoutEntry> entries) {
  // The label is not part of the key: a second request with equal entries gets the first layout,
  // under the first label.
  const std::string key = entries_key(entries);
  if (auto found = layouts_.find(key); found != layouts_.end()) return found->second;
  WGPUBindGroupLayoutDescriptor group_desc{};
  group_desc.label = view(label);
  group_desc.entryCount = entries.size();
  group_desc.entries = entries.data();
  Layout made;
  made.group.reset(wgpuDeviceCreateBindGroupLayout(device_.get(), &group_desc));
  // The pipeline layout descriptor wants the address of an array of handles, and this local serves
  // as an array of one.
  WGPUBindGroupLayout group = made.group.get();
  WGPUPipelineLayoutDescriptor desc{};
  desc.label = view(label);
  desc.bindGroupLayoutCount = 1;
  desc.bindGroupLayouts = &group;
  made.pipeline.reset(wgpuDeviceCreatePipelineLayout(device_.get(), &desc));
  // References into a std::map survive later insertions and no layout is ever erased, so the
  // returned reference holds as long as the cache does.
  return layouts_.emplace(key, std::move(made)).first->second;
}

WGPUShaderModule PipelineCache::shader_module(std::string_view label, std::string_view wgsl) {
  // The WGSL text itself is the key. The map's transparent comparison looks it up as a view, so
  // the text is copied only when a module is added. The returned handle is borrowed from the
  // cache.
  if (auto found = modules_.find(wgsl); found != modules_.end()) return found->second.get();
  return modules_.emplace(std::string(wgsl), create_shader_module(device_.get(), label, wgsl)).first->second.get();
}

std::string PipelineCache::compute_key(const ComputePipelineKey& k) const {
  std::string key = entries_key(k.entries);
  put_text(key, k.entry_point);
  // Constants are keyed in the order given, behind their count, so they cannot be confused with
  // the shader text that follows.
  put(key, k.constants.size());
  for (const WGPUConstantEntry& c : k.constants) {
    // A null name is keyed as empty text, whatever its length field says.
    put_text(key, std::string_view(c.key.data ? c.key.data : "", c.key.data ? c.key.length : 0));
    put(key, c.value);
  }
  put_text(key, k.wgsl);
  return key;
}

ComputePipeline PipelineCache::wait_for(const std::string& key) {
  auto pending = pending_.find(key);
  // An empty result covers three cases: nothing was prepared, the preparation failed, or it did
  // not arrive in time. compute() answers each by making the pipeline itself.
  if (pending == pending_.end()) return {};
  if (!process_events_until(instance_.get(), pending->second->done))
    log::get("brisa")->warn("{}: the pipeline made ahead did not arrive", pending->second->label);
  // Moved out first, because erasing the entry destroys whatever it still holds.
  ComputePipeline pipeline = std::move(pending->second->pipeline);
  // A pipeline that did not arrive is left pending (its callback may still come).
  if (pending->second->done.load()) pending_.erase(pending);
  return pipeline;
}

ComputePipeline PipelineCache::compute(const ComputePipelineKey& k) {
  const std::string key = compute_key(k);
  if (auto found = compute_.find(key); found != compute_.end()) return found->second.clone();
  // Finished pipelines were looked up first, so this waits at most for one that prepare_compute()
  // started under the same key.
  ComputePipeline pipeline = wait_for(key);
  if (!pipeline) {
    WGPUComputePipelineDescriptor desc{};
    desc.label = view(k.label);
    desc.layout = layout(k.label, k.entries).pipeline.get();
    desc.compute.module = shader_module(k.label, k.wgsl);
    desc.compute.entryPoint = view(k.entry_point);
    desc.compute.constantCount = k.constants.size();
    desc.compute.constants = k.constants.empty() ? nullptr : k.constants.data();
    pipeline.reset(wgpuDeviceCreateComputePipeline(device_.get(), &desc));
    ++pipelines_created_;
  }
  // The cache keeps one reference and the caller gets another, so the caller may drop its handle
  // without emptying the cache.
  return compute_.emplace(key, std::move(pipeline)).first->second.clone();
}

void PipelineCache::prepare_compute(const ComputePipelineKey& k) {
  // Without an instance there is nothing to process events on, so a later wait could not be
  // served.
  if (!instance_) return;
  std::string key = compute_key(k);
  // A key already pending must not be started twice: the map would refuse the second entry and
  // free the Pending its callback writes to.
  if (compute_.contains(key) || pending_.contains(key)) return;
  auto pending = std::make_unique<Pending>();
  pending->label = std::string(k.label);
  WGPUComputePipelineDescriptor desc{};
  desc.label = view(k.label);
  desc.layout = layout(k.label, k.entries).pipeline.get();
  desc.compute.module = shader_module(k.label, k.wgsl);
  desc.compute.entryPoint = view(k.entry_point);
  desc.compute.constantCount = k.constants.size();
  desc.compute.constants = k.constants.empty() ? nullptr : k.constants.data();
  WGPUCreateComputePipelineAsyncCallbackInfo info{};
  // Spontaneous: the library's worker may hand it over as soon as it is made.
  info.mode = WGPUCallbackMode_AllowSpontaneous;
  info.callback = [](WGPUCreatePipelineAsyncStatus status, WGPUComputePipeline pipeline, WGPUStringView message,
                     void* user, void*) {
    auto* p = static_cast<Pending*>(user);
    if (status == WGPUCreatePipelineAsyncStatus_Success) {
      p->pipeline.reset(pipeline);
    } else {
      // The callback owns any handle it is given, so one that is not kept has to be released.
      if (pipeline) wgpuComputePipelineRelease(pipeline);
      log::get("brisa")->warn("{}: the pipeline made ahead failed: {}", p->label, to_string(message));
    }
    // Nothing may touch p after this store: the waiting thread may erase the entry as soon as it
    // sees true.
    p->done.store(true);
  };
  // Read before the move below empties the pointer. The Pending sits on the heap, so its address
  // stays the same when ownership passes to the map.
  info.userdata1 = pending.get();
  ++pipelines_created_;
  // Stored before the request is made, since the callback may run during the call itself and needs
  // an entry that stays alive.
  pending_.emplace(std::move(key), std::move(pending));
  wgpuDeviceCreateComputePipelineAsync(device_.get(), &desc, info);
}

RenderPipeline PipelineCache::render(const RenderPipelineKey& k) {
  // Render pipelines have their own map, so their keys need not differ from compute keys. They are
  // made on the spot, with no pending stage.
  std::string key = entries_key(k.entries);
  put_text(key, k.vertex_entry);
  put_text(key, k.fragment_entry);
  put(key, k.format);
  put(key, k.strip);
  // Records whether there is depth state, so a key without it cannot be read as one with it. The
  // state is keyed by its fields rather than its address, so equal states held in different places
  // share a pipeline.
  put(key, k.depth_stencil != nullptr);
  if (const WGPUDepthStencilState* d = k.depth_stencil) {
    put(key, d->format);
    put(key, d->depthWriteEnabled);
    put(key, d->depthCompare);
    put_stencil_face(key, d->stencilFront);
    put_stencil_face(key, d->stencilBack);
    put(key, d->stencilReadMask);
    put(key, d->stencilWriteMask);
    put(key, d->depthBias);
    put(key, d->depthBiasSlopeScale);
    put(key, d->depthBiasClamp);
  }
  put_text(key, k.wgsl);
  if (auto found = render_.find(key); found != render_.end()) return found->second.clone();
  RenderPipeline pipeline = create_alpha_blended_pipeline(device_.get(), {.label = k.label,
                                                                          .layout = layout(k.label, k.entries).pipeline.get(),
                                                                          .module = shader_module(k.label, k.wgsl),
                                                                          .vertex_entry = k.vertex_entry,
                                                                          .fragment_entry = k.fragment_entry,
                                                                          .format = k.format,
                                                                          .depth_stencil = k.depth_stencil,
                                                                          .strip = k.strip});
  ++pipelines_created_;
  return render_.emplace(std::move(key), std::move(pipeline)).first->second.clone();
}

}  // namespace qorm::gpu
