// The window's splat picture, kept between GUI frames.
//
// The splats of the viewport are drawn into a texture of the viewport's size
// (the splat layer) and that texture is copied into the GUI's render pass.
// As long as the camera record, the viewport's place in the target, the
// scene and its edits (selection, deleted splats) stay the same, a GUI repaint (hover, typing, a spinner) only copies
// the layer again: no camera write, no preprocess, no sort, no splat draw.
//
// The layer is cleared to the viewport background before the splats are
// drawn into it with the same pipeline and blending as a direct draw, and the
// copy replaces the viewport's pixels, so the picture is the same to the bit
// as drawing the splats straight over the viewport's background fill. A
// scene on the tile path (GpuRenderer::path) is written into the layer by
// the tile renderer instead (an rgba8unorm layer, every pixel written: the
// background, and the splats composited over it within the scissor).
//
// Per frame, from the viewport's paint callback:
//   CachedSplatPaint cb(slot, device, queue, target_format);
//   cb.place(viewport, scissor);  // where the GUI will draw it, target pixels
//   cb.prepare(encoder);          // before the GUI pass: re-renders the layer if needed
//   cb.paint(pass);               // inside the GUI pass: copies the layer
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "brisa/gpu/camera_record.h"
#include "gpu_renderer/gpu_renderer.h"
#include "platform/webgpu/handles.h"

namespace qorm {

// What the layer shows: a new value means the layer must be drawn again.
struct SplatLayerKey {
  brisa::CameraRecord camera{};            // the record the shaders would get
  std::array<float, 4> viewport{};         // x, y, width, height in target pixels
  std::array<std::uint32_t, 4> scissor{};  // x, y, width, height in target pixels
  WGPUBuffer scene = nullptr;              // the scene's camera buffer (the layer holds a reference)
  std::uint64_t edits = 0;                 // the scene's GpuRenderer::edit_revision
  bool operator==(const SplatLayerKey& other) const;
};

// The cached texture and the pipeline that copies it into the GUI's pass.
// Lives in the RendererSlot (RendererSlot::layer); used on the GUI thread.
class SplatLayer {
 public:
  // Colour targets of `format` (the GUI's, which the Viewer was made for).
  SplatLayer(const gpu::Device& device, WGPUTextureFormat format);

  // True when the layer holds the picture for `key`.
  bool shows(const SplatLayerKey& key) const { return valid_ && key == key_; }

  // Redraws the layer for `key` into `encoder`: a pass on the layer cleared
  // to the viewport background, with the GUI's viewport and scissor moved to
  // the layer's origin, `draw` recorded in it. `scene` keeps the scene's
  // camera buffer alive so that its address identifies the scene.
  void render(WGPUCommandEncoder encoder, WGPUQueue queue, const SplatLayerKey& key, gpu::Buffer scene,
              const std::function<void(WGPURenderPassEncoder)>& draw);

  // The same for the tile path: `draw` gets the layer (rgba8unorm, storage
  // binding) and the placement of the key's viewport and scissor in it, and
  // writes every pixel (SplatPaintCallback::paint_tiles).
  void render_tiles(WGPUCommandEncoder encoder, WGPUQueue queue, const SplatLayerKey& key, gpu::Buffer scene,
                    const std::function<void(WGPUTextureView, const brisa::TilePlacement&)>& draw);

  // Inside the GUI's pass, whose viewport and scissor are the key's: copies
  // the layer's pixels over the target's.
  void composite(WGPURenderPassEncoder pass) const;

  // How many times the layer was drawn (for tests and benchmarks).
  std::uint64_t renders() const { return renders_; }
  // The layer's origin in the target and its texture (for tests).
  std::array<std::uint32_t, 4> bounds() const { return bounds_; }
  WGPUTexture texture() const { return texture_.get(); }

 private:
  gpu::Device device_;
  WGPUTextureFormat format_;
  gpu::RenderPipeline pipeline_;
  // Makes the texture for `bounds` in `format` when it has another size or
  // format, and writes the layer's origin.
  void prepare_texture(WGPUQueue queue, const std::array<std::uint32_t, 4>& bounds, WGPUTextureFormat format);

  gpu::Buffer origin_;  // the layer's origin in the target, read by the copy
  gpu::Texture texture_;
  WGPUTextureFormat texture_format_ = WGPUTextureFormat_Undefined;
  gpu::TextureView view_;
  gpu::BindGroup bind_group_;
  std::array<std::uint32_t, 4> bounds_{};  // x, y, width, height in target pixels
  SplatLayerKey key_;
  gpu::Buffer scene_;
  bool valid_ = false;
  std::uint64_t renders_ = 0;
};

// The viewport's paint callback with the cached layer: wraps a
// SplatPaintCallback (its prepare and paint steps draw the layer) and keeps
// the layer in the slot between frames.
class CachedSplatPaint {
 public:
  CachedSplatPaint(std::shared_ptr<RendererSlot> slot, std::shared_ptr<gpu::Device> device,
                   std::shared_ptr<gpu::Queue> queue, WGPUTextureFormat format);

  // Where paint will draw: the render pass viewport and scissor in target
  // pixels. Without it prepare and paint do nothing.
  void place(const std::array<float, 4>& viewport, const std::array<std::uint32_t, 4>& scissor);

  // Before the GUI's pass: draws the layer again if the camera record, the
  // place or the scene changed since it was drawn; otherwise records nothing.
  void prepare(WGPUCommandEncoder encoder);

  // Inside the GUI's pass: copies the layer. Nothing for an empty slot or a
  // scene of zero splats.
  void paint(WGPURenderPassEncoder pass);

 private:
  std::shared_ptr<RendererSlot> slot_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  WGPUTextureFormat format_;
  SplatPaintCallback splats_;
  std::shared_ptr<SplatLayer> layer_;  // this frame's, once prepared
  std::array<float, 4> viewport_{};
  std::array<std::uint32_t, 4> scissor_{};
  bool placed_ = false;
  bool ready_ = false;
};

}  // namespace qorm
