// Textures, cleared render passes and alpha-blended render pipelines.
#include "platform/webgpu/render_targets.h"

#include "platform/webgpu/strings.h"

namespace qorm::gpu {

Texture create_texture_2d(WGPUDevice device, std::string_view label, std::uint32_t width, std::uint32_t height,
                          WGPUTextureFormat format, WGPUTextureUsage usage) {
  WGPUTextureDescriptor desc{};
  desc.label = view(label);
  desc.usage = usage;
  desc.dimension = WGPUTextureDimension_2D;
  // The third extent is depthOrArrayLayers: 1 gives a single layer, while leaving it to the
  // zero-initialiser would ask for an empty texture.
  desc.size = {width, height, 1};
  desc.format = format;
  // Both counts default to 1 in the API but are 0 after `desc{}`, and a texture with zero mips or
  // samples fails validation.
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  return Texture(wgpuDeviceCreateTexture(device, &desc));
}

namespace {

RenderPassEncoder begin_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUTextureView target,
                             WGPULoadOp load, WGPUColor clear) {
  WGPURenderPassColorAttachment color{};
  color.view = target;
  // Zero would name a real slice of a 3D texture, and a 2D view is rejected unless the slice is
  // undefined.
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = load;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = clear;
  WGPURenderPassDescriptor pass_desc{};
  pass_desc.label = view(label);
  pass_desc.colorAttachmentCount = 1;
  pass_desc.colorAttachments = &color;
  return RenderPassEncoder(wgpuCommandEncoderBeginRenderPass(encoder, &pass_desc));
}

}  // namespace

RenderPassEncoder begin_cleared_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUTextureView target,
                                     WGPUColor clear) {
  return begin_pass(encoder, label, target, WGPULoadOp_Clear, clear);
}

RenderPassEncoder begin_loaded_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUTextureView target) {
  // A load operation ignores the clear value, so the zero colour here has no effect.
  return begin_pass(encoder, label, target, WGPULoadOp_Load, WGPUColor{});
}

RenderPipeline create_alpha_blended_pipeline(WGPUDevice device, const AlphaBlendedPipeline& d) {
  WGPUBlendState blend{};
  // Colour is src * a + dst * (1 - a): a source of 1.0 at alpha 0.25 over 0.5 gives 0.25 + 0.375 =
  // 0.625. Shaders must output colour not yet multiplied by alpha, or it would be scaled twice.
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
  // Alpha takes factor One, so 0.5 over 0.5 gives 0.5 + 0.25 = 0.75; SrcAlpha here would square
  // the source alpha and give 0.5.
  blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  WGPUColorTargetState target{};
  target.format = d.format;
  target.blend = &blend;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = d.module;
  fragment.entryPoint = view(d.fragment_entry);
  fragment.targetCount = 1;
  fragment.targets = &target;

  WGPURenderPipelineDescriptor desc{};
  desc.label = view(d.label);
  desc.layout = d.layout;
  desc.vertex.module = d.module;
  desc.vertex.entryPoint = view(d.vertex_entry);
  desc.vertex.bufferCount = d.vertex_buffer ? 1 : 0;
  desc.vertex.buffers = d.vertex_buffer;
  desc.primitive.topology = d.strip ? WGPUPrimitiveTopology_TriangleStrip : WGPUPrimitiveTopology_TriangleList;
  // With no strip index format, strip pipelines suit non-indexed draws only.
  desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  desc.primitive.frontFace = WGPUFrontFace_CCW;
  desc.primitive.cullMode = WGPUCullMode_None;
  desc.depthStencil = d.depth_stencil;
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.fragment = &fragment;
  return RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
}

}  // namespace qorm::gpu
