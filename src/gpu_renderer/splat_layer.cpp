// The cached splat layer and the viewport's paint callback that uses it.
#include "gpu_renderer/splat_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "gpu_renderer/camera_record.h"
#include "gpu_renderer/offscreen_target.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace qorm {
namespace {

// One triangle over the whole viewport; each fragment takes the layer's
// texel under it (the layer's origin subtracted), unfiltered.
constexpr const char* kCopyShader = R"(
@group(0) @binding(0) var layer: texture_2d<f32>;
@group(0) @binding(1) var<uniform> origin: vec4<i32>;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let corner = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(corner * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) at: vec4<f32>) -> @location(0) vec4<f32> {
  let size = vec2<i32>(textureDimensions(layer));
  let texel = clamp(vec2<i32>(floor(at.xy)) - origin.xy, vec2<i32>(0), size - 1);
  return textureLoad(layer, texel, 0);
}
)";

// The format is that of the pass the layer is copied into, which may differ from the format of the
// layer's own texture. The shader reads the layer as float texels, so one pipeline serves both.
gpu::RenderPipeline create_copy_pipeline(WGPUDevice device, WGPUTextureFormat format) {
  gpu::ShaderModule module = gpu::create_shader_module(device, "Splat Layer Copy Shader", kCopyShader);
  WGPUColorTargetState target{};
  target.format = format;
  target.blend = nullptr;  // the layer replaces the viewport's pixels
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = gpu::view("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor desc{};
  desc.label = gpu::view("Splat Layer Copy Pipeline");
  desc.layout = nullptr;  // derived from the shader
  desc.vertex.module = module.get();
  desc.vertex.entryPoint = gpu::view("vs_main");
  desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  desc.primitive.frontFace = WGPUFrontFace_CCW;
  desc.primitive.cullMode = WGPUCullMode_None;
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.fragment = &fragment;
  return gpu::RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
}

// The smallest whole-pixel rectangle holding both the viewport and the
// scissor: x, y, width, height.
std::array<std::uint32_t, 4> layer_bounds(const std::array<float, 4>& vp, const std::array<std::uint32_t, 4>& sc) {
  // Rounds outwards: a viewport from x 10.5 with width 100.25 and a scissor from 10 with width 101
  // give x0 = 10 and x1 = 111, so a width of 101. Doubles hold the 32-bit scissor values and their
  // sums exactly. As the scissor lies inside the result, subtracting the origin from it later
  // cannot wrap below zero.
  const double x0 = std::min<double>(std::floor(vp[0]), sc[0]);
  const double y0 = std::min<double>(std::floor(vp[1]), sc[1]);
  const double x1 = std::max<double>(std::ceil(double(vp[0]) + vp[2]), double(sc[0]) + sc[2]);
  const double y1 = std::max<double>(std::ceil(double(vp[1]) + vp[3]), double(sc[1]) + sc[3]);
  // At least one pixel each way, because a texture of size zero cannot be created.
  return {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(std::max(x1 - x0, 1.0)),
          std::uint32_t(std::max(y1 - y0, 1.0))};
}

}  // namespace

// The camera is compared byte for byte, so 0.0 and -0.0 count as different. Such a mismatch merely
// draws the layer again; it never keeps an outdated picture.
bool SplatLayerKey::operator==(const SplatLayerKey& other) const {
  return std::memcmp(&camera, &other.camera, sizeof camera) == 0 && viewport == other.viewport &&
         scissor == other.scissor && scene == other.scene && edits == other.edits;
}

// Keeps its own device handle, as prepare_texture creates textures and bind groups long after
// construction. The 16 bytes of the origin buffer match the shader's vec4<i32>.
SplatLayer::SplatLayer(const gpu::Device& device, WGPUTextureFormat format)
    : device_(device.clone()), format_(format) {
  pipeline_ = create_copy_pipeline(device_.get(), format_);
  origin_ = gpu::create_buffer(device_.get(), "Splat Layer Origin", 16,
                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
}

void SplatLayer::prepare_texture(WGPUQueue queue, const std::array<std::uint32_t, 4>& bounds,
                                 WGPUTextureFormat format) {
  // Only a new size or format needs a new texture. A layer that merely moves keeps its texture and
  // bind group and gets a new origin below.
  if (!texture_ || bounds[2] != bounds_[2] || bounds[3] != bounds_[3] || format != texture_format_) {
    WGPUTextureUsage usage =
        WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
    // Storage use is asked for with RGBA8Unorm alone, the format render_tiles draws in; a window
    // format such as BGRA8Unorm does not support it without an extra device feature.
    if (format == WGPUTextureFormat_RGBA8Unorm) usage |= WGPUTextureUsage_StorageBinding;
    texture_ = gpu::create_texture_2d(device_.get(), "Splat Layer", bounds[2], bounds[3], format, usage);
    texture_format_ = format;
    view_.reset(wgpuTextureCreateView(texture_.get(), nullptr));
    // A layout derived from the shader belongs to its pipeline, so the bind group has to be made
    // with the layout taken from there.
    gpu::BindGroupLayout layout(wgpuRenderPipelineGetBindGroupLayout(pipeline_.get(), 0));
    WGPUBindGroupEntry entries[2] = {};
    entries[0].binding = 0;
    entries[0].textureView = view_.get();
    entries[1].binding = 1;
    entries[1].buffer = origin_.get();
    entries[1].size = 16;
    WGPUBindGroupDescriptor desc{};
    desc.label = gpu::view("Splat Layer Bind Group");
    desc.layout = layout.get();
    desc.entryCount = 2;
    desc.entries = entries;
    // The bind group refers to the texture view, so it is replaced together with the texture;
    // otherwise composite would go on reading the old one.
    bind_group_.reset(wgpuDeviceCreateBindGroup(device_.get(), &desc));
  }
  // Until the first draw valid_ is false, which forces the write even when the origin equals what
  // bounds_ started with.
  if (bounds[0] != bounds_[0] || bounds[1] != bounds_[1] || !valid_) {
    const std::int32_t origin[4] = {std::int32_t(bounds[0]), std::int32_t(bounds[1]), 0, 0};
    wgpuQueueWriteBuffer(queue, origin_.get(), 0, origin, sizeof origin);
  }
  // Stored last, because the tests above compare against the previous bounds.
  bounds_ = bounds;
}

void SplatLayer::render_tiles(WGPUCommandEncoder encoder, WGPUQueue queue, const SplatLayerKey& key,
                              gpu::Buffer scene,
                              const std::function<void(WGPUTextureView, const brisa::TilePlacement&)>& draw) {
  // The layer covers viewport and scissor together, so its origin is usually not the window's.
  const auto bounds = layer_bounds(key.viewport, key.scissor);
  prepare_texture(queue, bounds, WGPUTextureFormat_RGBA8Unorm);
  (void)encoder;  // `draw` records into the frame's encoder itself
  // The GUI's viewport and scissor, moved so that the layer's origin is (0, 0).
  brisa::TilePlacement placement;
  placement.width = bounds[2];
  placement.height = bounds[3];
  // Only whole pixels are taken off, so a fraction survives: a viewport at x 200.5 in a layer
  // starting at 200 lands at 0.5, with the same pixel coverage as in the window.
  placement.viewport = {key.viewport[0] - float(bounds[0]), key.viewport[1] - float(bounds[1]), key.viewport[2],
                        key.viewport[3]};
  placement.scissor = {key.scissor[0] - bounds[0], key.scissor[1] - bounds[1], key.scissor[2], key.scissor[3]};
  placement.background = {kViewportBackground[0] / 255.0f, kViewportBackground[1] / 255.0f,
                          kViewportBackground[2] / 255.0f};
  draw(view_.get(), placement);
  key_ = key;
  // The key holds just the raw handle of the scene's buffer. Owning a reference here keeps that
  // handle from being reused for another scene, which would make the old picture look current.
  scene_ = std::move(scene);
  valid_ = true;
  ++renders_;
}

// The counterpart of render_tiles for scenes drawn through a render pass, in the format given at
// construction. If that is not RGBA8Unorm, changing between the two paths recreates the texture.
void SplatLayer::render(WGPUCommandEncoder encoder, WGPUQueue queue, const SplatLayerKey& key, gpu::Buffer scene,
                        const std::function<void(WGPURenderPassEncoder)>& draw) {
  const auto bounds = layer_bounds(key.viewport, key.scissor);
  prepare_texture(queue, bounds, format_);

  const WGPUColor background = {kViewportBackground[0] / 255.0, kViewportBackground[1] / 255.0,
                                kViewportBackground[2] / 255.0, 1.0};
  // The clear covers the whole texture whatever the scissor, so parts the splats do not reach hold
  // the background.
  gpu::RenderPassEncoder pass = gpu::begin_cleared_pass(encoder, "Splat Layer Pass", view_.get(), background);
  // The GUI's viewport and scissor, moved so that the layer's origin is (0, 0):
  // every splat fragment lands on the same pixel as in a direct draw.
  wgpuRenderPassEncoderSetViewport(pass.get(), key.viewport[0] - float(bounds[0]),
                                   key.viewport[1] - float(bounds[1]), key.viewport[2], key.viewport[3], 0.0f,
                                   1.0f);
  wgpuRenderPassEncoderSetScissorRect(pass.get(), key.scissor[0] - bounds[0], key.scissor[1] - bounds[1],
                                      key.scissor[2], key.scissor[3]);
  draw(pass.get());
  // The pass must end before the same encoder can begin the one that composite draws into.
  wgpuRenderPassEncoderEnd(pass.get());

  key_ = key;
  scene_ = std::move(scene);
  valid_ = true;
  ++renders_;
}

// Sets neither viewport nor scissor, so those of the given pass apply. The shader subtracts the
// origin from the fragment's position in the render target, so that target must use the
// coordinates the key was given in.
void SplatLayer::composite(WGPURenderPassEncoder pass) const {
  if (!valid_) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group_.get(), 0, nullptr);
  // The vertices come from the index alone: (-1, -1), (3, -1) and (-1, 3) in clip space, a
  // triangle that contains the whole viewport.
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}

// The parameters have been moved from by the time splats_ is built, so it takes the members. These
// must therefore be declared before splats_ in the class.
CachedSplatPaint::CachedSplatPaint(std::shared_ptr<RendererSlot> slot, std::shared_ptr<gpu::Device> device,
                                   std::shared_ptr<gpu::Queue> queue, WGPUTextureFormat format)
    : slot_(std::move(slot)),
      device_(std::move(device)),
      queue_(std::move(queue)),
      format_(format),
      splats_(slot_, queue_) {}

// Has to be called before the first prepare, which does nothing until then. The placement stays in
// force until the next call.
void CachedSplatPaint::place(const std::array<float, 4>& viewport, const std::array<std::uint32_t, 4>& scissor) {
  viewport_ = viewport;
  scissor_ = scissor;
  placed_ = true;
}

// Brings the slot's layer up to date, drawing splats only if the key has changed. This happens
// here and not in paint, because a render pass cannot be opened inside another.
void CachedSplatPaint::prepare(WGPUCommandEncoder encoder) {
  // Reset first, so that after any early return paint draws nothing, not the layer of an earlier
  // frame.
  ready_ = false;
  if (!placed_ || !slot_ || !device_ || !*device_ || !queue_ || !*queue_) return;
  SplatLayerKey key;
  gpu::Buffer scene;
  bool tiles = false;
  {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->renderer || slot_->renderer->gaussian_count == 0) return;
    const GpuRenderer& r = *slot_->renderer;
    // The layer lives in the slot, so a later paint object for the same slot can reuse the
    // picture. The shared pointer in layer_ keeps it alive for paint after the lock is gone.
    if (!slot_->layer) slot_->layer = std::make_shared<SplatLayer>(*device_, format_);
    layer_ = slot_->layer;
    key.camera = camera_record(r.camera, r.viewport_size[0], r.viewport_size[1]);
    key.viewport = viewport_;
    key.scissor = scissor_;
    // Identifies the scene by its camera buffer: another buffer means another scene, even with an
    // equal camera and revision.
    key.scene = r.viewer.camera_buffer().get();
    key.edits = r.edit_revision;
    // A non-null buffer also serves as the sign to redraw; when the layer already shows the key,
    // it stays null and the drawing below is skipped.
    if (!layer_->shows(key)) scene = r.viewer.camera_buffer().clone();
    // Read under the lock together with the key, since the renderer may not be touched after it.
    tiles = frame_draw_path(slot_->renderer) == DrawPath::Tiles;
  }
  if (scene) {
    // The bridge's own steps, unchanged: camera write and compute passes
    // into the frame's encoder, then the splat draw into the layer's pass.
    splats_.prepare(encoder);
    if (tiles) {
      layer_->render_tiles(encoder, queue_->get(), key, std::move(scene),
                           [&](WGPUTextureView layer, const brisa::TilePlacement& placement) {
                             splats_.paint_tiles(device_->get(), encoder, layer, placement);
                           });
    } else {
      layer_->render(encoder, queue_->get(), key, std::move(scene),
                     [this](WGPURenderPassEncoder pass) { splats_.paint(pass); });
    }
  }
  // Reached for a reused layer as well as a freshly drawn one.
  ready_ = true;
}

// Records just the copy of the layer, so an unchanged view costs one triangle per frame however
// many splats the scene has.
void CachedSplatPaint::paint(WGPURenderPassEncoder pass) {
  if (ready_ && layer_) layer_->composite(pass);
}

}  // namespace qorm
