// Offscreen frames through the GPU bridge's prepare and paint steps.
#include "gpu_renderer/offscreen_target.h"

#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/sync.h"

namespace qorm {

Expected<OffscreenTarget, std::string> OffscreenTarget::create(const gpu::GpuContext& ctx,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  const std::uint32_t limit = ctx.device_limits.maxTextureDimension2D;
  if (width == 0 || height == 0 || width > limit || height > limit)
    return unexpected("image size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is outside 1.." + std::to_string(limit));
  OffscreenTarget target;
  target.texture_ = gpu::create_texture_2d(ctx.device.get(), "qorm-render target", width, height,
                                           WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc |
                                               WGPUTextureUsage_StorageBinding);
  if (!target.texture_) return unexpected(std::string("could not create the render target"));
  target.view_.reset(wgpuTextureCreateView(target.texture_.get(), nullptr));
  target.width_ = width;
  target.height_ = height;
  return target;
}

void OffscreenTarget::record_pass(WGPUCommandEncoder encoder,
                                  const std::function<void(WGPURenderPassEncoder)>& inside) const {
  const WGPUColor background = {kViewportBackground[0] / 255.0, kViewportBackground[1] / 255.0,
                                kViewportBackground[2] / 255.0, 1.0};
  gpu::RenderPassEncoder pass = gpu::begin_cleared_pass(encoder, "qorm-render pass", view_.get(), background);
  wgpuRenderPassEncoderSetViewport(pass.get(), 0, 0, float(width_), float(height_), 0.0f, 1.0f);
  inside(pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
}

Expected<std::monostate, std::string> OffscreenTarget::render_frame(
    const gpu::GpuContext& ctx, SplatPaintCallback& callback, int timeout_ms) const {
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
  callback.prepare(encoder.get());
  const brisa::TilePlacement placement{width_, height_, {0.0f, 0.0f, float(width_), float(height_)}, {0, 0, width_, height_},
                                       {kViewportBackground[0] / 255.0f, kViewportBackground[1] / 255.0f,
                                        kViewportBackground[2] / 255.0f}};
  if (!callback.paint_tiles(ctx.device.get(), encoder.get(), view_.get(), placement))
    record_pass(encoder.get(), [&](WGPURenderPassEncoder pass) { callback.paint(pass); });
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx.queue.get(), 1, &raw);
  if (!gpu::wait_idle(ctx, timeout_ms)) return unexpected(std::string("the GPU did not finish the frame"));
  return std::monostate{};
}

Expected<std::vector<std::uint8_t>, std::string> OffscreenTarget::read_pixels(
    const gpu::GpuContext& ctx) const {
  return gpu::read_texture_rgba8(ctx, texture_.get(), width_, height_);
}

}  // namespace qorm
