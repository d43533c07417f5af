// Move-only owners of WebGPU objects (namespace qorm::gpu).
//
// Usage:
//   gpu::Buffer buf(wgpuDeviceCreateBuffer(dev.get(), &desc));  // adopts the new reference
//   wgpuQueueWriteBuffer(queue.get(), buf.get(), 0, data, n);     // get() borrows
//   gpu::Device shared = dev.clone();                             // AddRef: a second owner
//   gpu::Queue q = gpu::Queue::retain(raw_queue);                 // AddRef a borrowed handle
//   if (!buf) { ... }                                              // explicit bool: non-null
// Each owner releases its one reference when destroyed or reassigned; the
// object dies with its last reference (WebGPU reference counting), so the
// device and queue can be shared across the program by clone().
#pragma once
#include <utility>

#include "platform/webgpu/webgpu_api.h"

namespace qorm::gpu {

// Owns one reference to a WebGPU object of type H (null when empty).
template <class H, void (*AddRef)(H), void (*Release)(H)>
class Handle {
 public:
  using Raw = H;

  Handle() = default;
  explicit Handle(H adopted) : h_(adopted) {}  // takes over a reference the caller owns
  ~Handle() { reset(); }

  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Adds a reference to a handle owned elsewhere and owns that new reference.
  static Handle retain(H borrowed) {
    if (borrowed) AddRef(borrowed);
    return Handle(borrowed);
  }

  H get() const { return h_; }  // borrowed; valid while this owner holds it
  explicit operator bool() const { return h_ != nullptr; }

  // A second owner of the same object (AddRef). Empty if this is empty.
  Handle clone() const { return retain(h_); }

  // Releases the held reference (if any) and holds `adopted` instead.
  void reset(H adopted = nullptr) {
    if (h_) Release(h_);
    h_ = adopted;
  }

  // Gives up ownership without releasing; the caller now owns the reference.
  [[nodiscard]] H detach() { return std::exchange(h_, nullptr); }

 private:
  H h_ = nullptr;
};

using Instance = Handle<WGPUInstance, wgpuInstanceAddRef, wgpuInstanceRelease>;
using Adapter = Handle<WGPUAdapter, wgpuAdapterAddRef, wgpuAdapterRelease>;
using Device = Handle<WGPUDevice, wgpuDeviceAddRef, wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, wgpuQueueAddRef, wgpuQueueRelease>;
using Surface = Handle<WGPUSurface, wgpuSurfaceAddRef, wgpuSurfaceRelease>;
using Buffer = Handle<WGPUBuffer, wgpuBufferAddRef, wgpuBufferRelease>;
using Texture = Handle<WGPUTexture, wgpuTextureAddRef, wgpuTextureRelease>;
using TextureView = Handle<WGPUTextureView, wgpuTextureViewAddRef, wgpuTextureViewRelease>;
using Sampler = Handle<WGPUSampler, wgpuSamplerAddRef, wgpuSamplerRelease>;
using ShaderModule = Handle<WGPUShaderModule, wgpuShaderModuleAddRef, wgpuShaderModuleRelease>;
using BindGroupLayout =
    Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutAddRef, wgpuBindGroupLayoutRelease>;
using BindGroup = Handle<WGPUBindGroup, wgpuBindGroupAddRef, wgpuBindGroupRelease>;
using PipelineLayout =
    Handle<WGPUPipelineLayout, wgpuPipelineLayoutAddRef, wgpuPipelineLayoutRelease>;
using ComputePipeline =
    Handle<WGPUComputePipeline, wgpuComputePipelineAddRef, wgpuComputePipelineRelease>;
using RenderPipeline =
    Handle<WGPURenderPipeline, wgpuRenderPipelineAddRef, wgpuRenderPipelineRelease>;
using CommandEncoder =
    Handle<WGPUCommandEncoder, wgpuCommandEncoderAddRef, wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, wgpuCommandBufferAddRef, wgpuCommandBufferRelease>;
using ComputePassEncoder =
    Handle<WGPUComputePassEncoder, wgpuComputePassEncoderAddRef, wgpuComputePassEncoderRelease>;
using RenderPassEncoder =
    Handle<WGPURenderPassEncoder, wgpuRenderPassEncoderAddRef, wgpuRenderPassEncoderRelease>;
using QuerySet = Handle<WGPUQuerySet, wgpuQuerySetAddRef, wgpuQuerySetRelease>;

}  // namespace qorm::gpu
