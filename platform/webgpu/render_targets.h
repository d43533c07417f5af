// Creation helpers for drawing: 2D textures, render passes that clear one
// colour target, and render pipelines that blend straight alpha over it.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/webgpu/handles.h"

namespace qorm::gpu {

// A 2D texture of one mip level and one sample.
Texture create_texture_2d(WGPUDevice device, std::string_view label, std::uint32_t width, std::uint32_t height,
                          WGPUTextureFormat format, WGPUTextureUsage usage);

// Begins a render pass that clears `target` to `clear` and stores the result.
// The caller records into it and ends it.
RenderPassEncoder begin_cleared_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUTextureView target,
                                     WGPUColor clear);

// Begins a render pass that keeps what `target` holds (draws go over it) and
// stores the result.
RenderPassEncoder begin_loaded_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUTextureView target);

// A triangle-list (or triangle-strip) pipeline without culling drawing into one target of
// `format`, colour blended as straight alpha over the target and alpha
// accumulating coverage.
struct AlphaBlendedPipeline {
  std::string_view label;
  WGPUPipelineLayout layout = nullptr;
  WGPUShaderModule module = nullptr;
  std::string_view vertex_entry;
  std::string_view fragment_entry;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  const WGPUVertexBufferLayout* vertex_buffer = nullptr;  // none: vertices come from the shader
  const WGPUDepthStencilState* depth_stencil = nullptr;
  bool strip = false;  // a triangle strip (no index format) instead of a list
};
RenderPipeline create_alpha_blended_pipeline(WGPUDevice device, const AlphaBlendedPipeline& desc);

}  // namespace qorm::gpu
