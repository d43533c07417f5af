// [SECTION] Shader and geometry helpers
// [SECTION] Renderer state and creation
// [SECTION] Textures and paint callbacks
// [SECTION] Frame recording
#include "platform/imgui_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace qorm::platform {
namespace {

// [SECTION] Shader and geometry helpers ----------------------------------------

// Vertices are ImDrawVert (position, uv, packed RGBA8 colour); the colour
// is used as given (no sRGB conversion) and multiplied by the texture.
constexpr char kShader[] = R"(
struct Uniforms {
  projection: mat4x4<f32>,
};
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var gui_sampler: sampler;
@group(0) @binding(2) var gui_texture: texture_2d<f32>;

struct VertexIn {
  @location(0) position: vec2<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) color: vec4<f32>,
};
struct VertexOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) color: vec4<f32>,
};

@vertex
fn vs_main(v: VertexIn) -> VertexOut {
  var out: VertexOut;
  out.position = uniforms.projection * vec4<f32>(v.position, 0.0, 1.0);
  out.uv = v.uv;
  out.color = v.color;
  return out;
}

@fragment
fn fs_main(v: VertexOut) -> @location(0) vec4<f32> {
  return v.color * textureSample(gui_texture, gui_sampler, v.uv);
}
)";

// The attribute formats in create describe two float pairs and four packed bytes, 8 + 8 + 4 = 20.
// A custom ImGui vertex struct of another size stops the build here instead of drawing garbage.
static_assert(sizeof(ImDrawVert) == 20, "vertex layout below assumes ImGui's default ImDrawVert");
// setup_pass binds the indices as Uint16, so 32-bit indices would be read as twice as many wrong
// ones.
static_assert(sizeof(ImDrawIdx) == 2, "index format below assumes 16-bit indices");

// Rounds up to the multiple of 4 that WebGPU buffer writes need: 6 gives 8, and 8 stays 8.
constexpr std::uint64_t round4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// Orthographic projection of the display rectangle onto clip space
// (y down in points, y up in clip space), column-major.
std::array<float, 16> projection(ImVec2 pos, ImVec2 size) {
  // For a display at (0, 0) of 800 x 600, x = 0 maps to -1 and x = 800 to 2 - 1 = 1, while y = 0
  // maps to 1 and y = 600 to -2 + 1 = -1. Every vertex gets depth 0.5, inside WebGPU's 0 to 1
  // range.
  const float l = pos.x, r = pos.x + size.x, t = pos.y, b = pos.y + size.y;
  return {2.0f / (r - l), 0, 0, 0,  //
          0, 2.0f / (t - b), 0, 0,  //
          0, 0, 0.5f, 0,            //
          (r + l) / (l - r), (t + b) / (b - t), 0.5f, 1.0f};
}

// The marker in ImDrawCmd::UserCallback that identifies our paint callbacks.
void paint_callback_marker(const ImDrawList*, const ImDrawCmd*) {}

}  // namespace

// Keeps fractions, since viewports take floats. With scale 2 and display position 0, the rectangle
// (-10, 20) to (90, 70) becomes x -20 to 180 and y 40 to 140, cut to {0, 40, 180, 100}. The
// callback's clip space then spans just the remaining part, not the whole rectangle.
std::optional<std::array<float, 4>> callback_viewport(ImVec2 min, ImVec2 max, ImVec2 display_pos, ImVec2 scale,
                                                      std::uint32_t target_width, std::uint32_t target_height) {
  float x0 = (min.x - display_pos.x) * scale.x, y0 = (min.y - display_pos.y) * scale.y;
  float x1 = (max.x - display_pos.x) * scale.x, y1 = (max.y - display_pos.y) * scale.y;
  x0 = std::max(x0, 0.0f);
  y0 = std::max(y0, 0.0f);
  x1 = std::min(x1, static_cast<float>(target_width));
  y1 = std::min(y1, static_cast<float>(target_height));
  // The negated comparisons also turn NaN coordinates into none, because every comparison with NaN
  // is false.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return std::array<float, 4>{x0, y0, x1 - x0, y1 - y0};
}

std::optional<std::array<std::uint32_t, 4>> clip_scissor(ImVec4 clip, ImVec2 display_pos, ImVec2 scale,
                                                         std::uint32_t target_width, std::uint32_t target_height) {
  // Rounds outward, so a pixel the clip rectangle only partly covers is still drawn. At scale 1.5,
  // x from 10.3 to 20.2 becomes 15.45 to 30.3, then 15 to 31, a width of 16.
  const float x0 = std::max(std::floor((clip.x - display_pos.x) * scale.x), 0.0f);
  const float y0 = std::max(std::floor((clip.y - display_pos.y) * scale.y), 0.0f);
  const float x1 = std::min(std::ceil((clip.z - display_pos.x) * scale.x), static_cast<float>(target_width));
  const float y1 = std::min(std::ceil((clip.w - display_pos.y) * scale.y), static_cast<float>(target_height));
  // A rectangle beyond the target ends up reversed: x from 900 to 950 on an 800 pixel target gives
  // x0 = 900 and x1 = 800. Returning here, after the clamp to 0, also keeps negative floats out of
  // the unsigned casts below, where they would be undefined behaviour.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return std::array<std::uint32_t, 4>{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                      static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// [SECTION] Renderer state and creation ------------------------------------------

struct GuiTexture {
  // The bind group joins this view with the shared sampler and uniform buffer, so switching
  // textures while drawing takes a single bind call.
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::BindGroup bind_group;
};

// The draw command holds this object's raw address, so it must stay alive until render has
// recorded the frame or the frame is discarded. The rectangle stays in points and is converted to
// pixels in render, where scale and target size are known.
struct CallbackEntry {
  PaintCallback callback;
  ImVec2 min, max;
};

// Lives on the heap behind the renderer's unique_ptr, so moving the renderer changes neither this
// address nor any texture id handed to ImGui.
struct ImGuiRenderer::State {
  gpu::Device device;
  gpu::Queue queue;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout layout;
  gpu::Sampler sampler;
  gpu::Buffer uniforms;
  // Both geometry buffers are empty until the first frame with vertices; after that ensure_buffer
  // replaces them only by larger ones.
  gpu::Buffer vertices;
  gpu::Buffer indices;
  std::vector<std::unique_ptr<GuiTexture>> textures;  // stable addresses: the ImTextureIDs
  // Points into textures without owning. Null until a font upload succeeds; render uses it for
  // commands that carry no texture id.
  GuiTexture* font = nullptr;
  std::vector<std::unique_ptr<CallbackEntry>> callbacks;  // this frame's
  // The staging vectors are cleared each frame but keep their capacity, so frames of similar size
  // need no new allocation.
  std::vector<ImDrawVert> vertex_staging;
  std::vector<ImDrawIdx> index_staging;

  std::optional<ImTextureID> create_texture(std::string_view label, const RgbaImage& image);
  void ensure_font_texture();
  void ensure_buffer(gpu::Buffer& buffer, std::uint64_t bytes, WGPUBufferUsage usage, const char* label);
  void setup_pass(WGPURenderPassEncoder pass, std::uint32_t width, std::uint32_t height) const;
};

// Builds the state in dependency order: the bind group layout comes before the pipeline, and
// sampler and uniform buffer must exist before any texture, because create_texture puts both in
// its bind group. On an early return the partly filled State releases what it already holds.
Expected<ImGuiRenderer, std::string> ImGuiRenderer::create(WGPUDevice device, WGPUQueue queue,
                                                           WGPUTextureFormat target_format) {
  auto s = std::make_unique<State>();
  s->device = gpu::Device::retain(device);
  s->queue = gpu::Queue::retain(queue);
  s->format = target_format;

  gpu::ShaderModule module = gpu::create_shader_module(device, "ImGui Shader", kShader);
  if (!module) return unexpected(std::string("Cannot create the GUI shader"));

  WGPUBindGroupLayoutEntry entries[3] = {};
  entries[0].binding = 0;
  entries[0].visibility = WGPUShaderStage_Vertex;
  entries[0].buffer.type = WGPUBufferBindingType_Uniform;
  // A 4 x 4 matrix of 4-byte floats is 64 bytes. The layout, the uniform buffer and each texture's
  // bind group must agree on this size.
  entries[0].buffer.minBindingSize = 64;
  entries[1].binding = 1;
  entries[1].visibility = WGPUShaderStage_Fragment;
  // A filtering sampler is required because the sampler created below uses linear filtering; it
  // pairs with the filterable Float sample type of binding 2.
  entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
  entries[2].binding = 2;
  entries[2].visibility = WGPUShaderStage_Fragment;
  entries[2].texture.sampleType = WGPUTextureSampleType_Float;
  entries[2].texture.viewDimension = WGPUTextureViewDimension_2D;
  WGPUBindGroupLayoutDescriptor layout_desc = {};
  layout_desc.label = gpu::view("ImGui Bind Group Layout");
  layout_desc.entryCount = 3;
  layout_desc.entries = entries;
  s->layout.reset(wgpuDeviceCreateBindGroupLayout(device, &layout_desc));

  WGPUBindGroupLayout layouts[1] = {s->layout.get()};
  WGPUPipelineLayoutDescriptor pipeline_layout_desc = {};
  pipeline_layout_desc.label = gpu::view("ImGui Pipeline Layout");
  pipeline_layout_desc.bindGroupLayoutCount = 1;
  pipeline_layout_desc.bindGroupLayouts = layouts;
  gpu::PipelineLayout pipeline_layout(wgpuDeviceCreatePipelineLayout(device, &pipeline_layout_desc));

  WGPUVertexAttribute attributes[3] = {};
  // The last number in each entry is the @location in the shader's VertexIn. Unorm8x4 turns colour
  // bytes 0 to 255 into floats 0 to 1, which is why the shader can declare the colour as
  // vec4<f32>.
  attributes[0] = {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0};
  attributes[1] = {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1};
  attributes[2] = {nullptr, WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2};
  WGPUVertexBufferLayout vertex_layout = {};
  vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
  vertex_layout.arrayStride = sizeof(ImDrawVert);
  vertex_layout.attributeCount = 3;
  vertex_layout.attributes = attributes;

  // The shader module and pipeline layout are locals released when create returns; the finished
  // pipeline keeps what it needs from them.
  s->pipeline = gpu::create_alpha_blended_pipeline(device, {.label = "ImGui Pipeline",
                                                            .layout = pipeline_layout.get(),
                                                            .module = module.get(),
                                                            .vertex_entry = "vs_main",
                                                            .fragment_entry = "fs_main",
                                                            .format = target_format,
                                                            .vertex_buffer = &vertex_layout});
  if (!s->pipeline) return unexpected(std::string("Cannot create the GUI render pipeline"));

  WGPUSamplerDescriptor sampler_desc = {};
  sampler_desc.label = gpu::view("ImGui Sampler");
  sampler_desc.addressModeU = WGPUAddressMode_ClampToEdge;
  sampler_desc.addressModeV = WGPUAddressMode_ClampToEdge;
  sampler_desc.addressModeW = WGPUAddressMode_ClampToEdge;
  sampler_desc.magFilter = WGPUFilterMode_Linear;
  sampler_desc.minFilter = WGPUFilterMode_Linear;
  sampler_desc.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sampler_desc.lodMinClamp = 0.0f;
  sampler_desc.lodMaxClamp = 32.0f;
  sampler_desc.maxAnisotropy = 1;
  s->sampler.reset(wgpuDeviceCreateSampler(device, &sampler_desc));

  s->uniforms = gpu::create_buffer(device, "ImGui Uniform Buffer", 64,
                                   WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!s->layout || !s->sampler || !s->uniforms) return unexpected(std::string("Cannot create the GUI renderer"));
  return ImGuiRenderer(std::move(s));
}

// The special members are defined here because unique_ptr needs the complete State to destroy it,
// and the header only declares it. A moved-from renderer has a null s_ and may only be destroyed
// or assigned to.
ImGuiRenderer::ImGuiRenderer(std::unique_ptr<State> state) : s_(std::move(state)) {}
ImGuiRenderer::ImGuiRenderer(ImGuiRenderer&&) noexcept = default;
ImGuiRenderer& ImGuiRenderer::operator=(ImGuiRenderer&&) noexcept = default;
ImGuiRenderer::~ImGuiRenderer() = default;

// [SECTION] Textures and paint callbacks -----------------------------------------

std::optional<ImTextureID> ImGuiRenderer::State::create_texture(std::string_view label, const RgbaImage& image) {
  // The upload reads width x height x 4 bytes, so the pixel buffer must be exactly that long.
  // Widening to size_t first keeps the product from wrapping at 32 bits, as 65536 x 65536 would.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * 4)
    return std::nullopt;
  // Going over the limit would otherwise surface as a device validation error, not as a null
  // handle here. When the limits cannot be read, this check is skipped and creation goes ahead.
  WGPULimits limits = {};
  if (wgpuDeviceGetLimits(device.get(), &limits) == WGPUStatus_Success &&
      (image.width > limits.maxTextureDimension2D || image.height > limits.maxTextureDimension2D))
    return std::nullopt;

  auto t = std::make_unique<GuiTexture>();
  t->texture = gpu::create_texture_2d(device.get(), label, image.width, image.height, WGPUTextureFormat_RGBA8Unorm,
                                      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
  if (!t->texture) return std::nullopt;

  WGPUTexelCopyTextureInfo dst = {};
  dst.texture = t->texture.get();
  dst.aspect = WGPUTextureAspect_All;
  // Offset, bytes per row, rows: an image 640 wide has rows of 2560 bytes. Queue writes do not
  // need the 256-byte row alignment that buffer-to-texture copies do. The data is copied during
  // the call, so the caller may free the image afterwards.
  WGPUTexelCopyBufferLayout copy_layout = {0, image.width * 4, image.height};
  WGPUExtent3D extent = {image.width, image.height, 1};
  wgpuQueueWriteTexture(queue.get(), &dst, image.pixels.data(), image.pixels.size(), &copy_layout, &extent);

  WGPUTextureViewDescriptor view_desc = {};
  view_desc.label = gpu::view(label);
  view_desc.format = WGPUTextureFormat_RGBA8Unorm;
  view_desc.dimension = WGPUTextureViewDimension_2D;
  view_desc.mipLevelCount = 1;
  view_desc.arrayLayerCount = 1;
  view_desc.aspect = WGPUTextureAspect_All;
  t->view.reset(wgpuTextureCreateView(t->texture.get(), &view_desc));

  // Every texture's bind group refers to the same uniform buffer. render rewrites its contents but
  // never replaces the buffer; replacing it would leave existing bind groups on the old
  // projection.
  WGPUBindGroupEntry entries[3] = {};
  entries[0].binding = 0;
  entries[0].buffer = uniforms.get();
  entries[0].size = 64;
  entries[1].binding = 1;
  entries[1].sampler = sampler.get();
  entries[2].binding = 2;
  entries[2].textureView = t->view.get();
  WGPUBindGroupDescriptor bg_desc = {};
  bg_desc.label = gpu::view(label);
  bg_desc.layout = layout.get();
  bg_desc.entryCount = 3;
  bg_desc.entries = entries;
  t->bind_group.reset(wgpuDeviceCreateBindGroup(device.get(), &bg_desc));
  if (!t->view || !t->bind_group) return std::nullopt;

  textures.push_back(std::move(t));
  return static_cast<ImTextureID>(textures.back().get());
}

void ImGuiRenderer::State::ensure_font_texture() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Costs only this comparison while the atlas still carries our id. A different id, as after a
  // switch to another context's atlas, leads to a new upload; the earlier texture stays in
  // textures.
  if (font != nullptr && atlas->TexID == static_cast<ImTextureID>(font)) return;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Builds the atlas first if needed. The pixels belong to the atlas, hence the copy into image
  // below.
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (pixels == nullptr || w <= 0 || h <= 0) return;
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.pixels.assign(pixels, pixels + std::size_t(w) * h * 4);
  // The atlas is changed only after a successful upload, so a failure leaves its font data in
  // place and the next call tries again.
  if (auto id = create_texture("ImGui Font Texture", image)) {
    font = static_cast<GuiTexture*>(*id);
    atlas->SetTexID(*id);
    atlas->ClearInputData();  // the font files' copies (tens of MB for a CJK collection)
  }
}

void ImGuiRenderer::ensure_font_texture() { s_->ensure_font_texture(); }

std::optional<ImTextureID> ImGuiRenderer::add_texture(std::string_view label, const RgbaImage& image) {
  return s_->create_texture(label, image);
}

void ImGuiRenderer::add_paint_callback(ImDrawList* draw_list, ImVec2 min, ImVec2 max, PaintCallback callback) {
  auto entry = std::make_unique<CallbackEntry>(CallbackEntry{std::move(callback), min, max});
  // AddCallback starts a command of its own that records the current clip rectangle, so set the
  // clip before adding the callback. Moving the unique_ptr into callbacks afterwards leaves the
  // stored address valid.
  draw_list->AddCallback(&paint_callback_marker, entry.get());
  s_->callbacks.push_back(std::move(entry));
}

// The dropped frame's draw data must not reach render afterwards, because its marker commands
// still point to the entries freed here.
void ImGuiRenderer::discard_frame() { s_->callbacks.clear(); }

// [SECTION] Frame recording ------------------------------------------------------

void ImGuiRenderer::State::ensure_buffer(gpu::Buffer& buffer, std::uint64_t bytes, WGPUBufferUsage usage,
                                         const char* label) {
  // Grows by doubling from 4096, so 10000 bytes get a 16384 byte buffer. Old contents are not
  // carried over; render rewrites all the geometry right after this.
  if (buffer && wgpuBufferGetSize(buffer.get()) >= bytes) return;
  std::uint64_t capacity = 4096;
  while (capacity < bytes) capacity *= 2;
  buffer = gpu::create_buffer(device.get(), label, capacity, usage | WGPUBufferUsage_CopyDst);
}

// Restores everything a draw needs except the bind group and scissor. After a repeated call the
// caller must clear its record of the bound texture; the scissor is set again before each draw.
void ImGuiRenderer::State::setup_pass(WGPURenderPassEncoder pass, std::uint32_t width, std::uint32_t height) const {
  wgpuRenderPassEncoderSetViewport(pass, 0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
  wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
  if (vertices) wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertices.get(), 0, WGPU_WHOLE_SIZE);
  if (indices) wgpuRenderPassEncoderSetIndexBuffer(pass, indices.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
}

// Queue writes take effect before a later submit runs the encoder's commands. Submit between two
// calls to render, or the second call's geometry and projection replace those the first one's
// draws read.
void ImGuiRenderer::render(const ImDrawData& data, WGPUCommandEncoder encoder, WGPUTextureView target,
                           std::uint32_t width, std::uint32_t height, const std::array<double, 4>& clear) {
  State& s = *s_;

  // Geometry of all lists in one vertex and one index buffer.
  s.vertex_staging.clear();
  s.index_staging.clear();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    s.vertex_staging.insert(s.vertex_staging.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    s.index_staging.insert(s.index_staging.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
  }
  // With 7 indices this makes 8, or 16 bytes; without it the rounded size would read past the
  // vector. No draw reaches the extra index, since offsets are counted from the list sizes.
  if (s.index_staging.size() % 2) s.index_staging.push_back(0);  // writes are multiples of 4 bytes
  const std::uint64_t vertex_bytes = s.vertex_staging.size() * sizeof(ImDrawVert);
  const std::uint64_t index_bytes = round4(s.index_staging.size() * sizeof(ImDrawIdx));
  if (vertex_bytes > 0) {
    s.ensure_buffer(s.vertices, vertex_bytes, WGPUBufferUsage_Vertex, "ImGui Vertex Buffer");
    s.ensure_buffer(s.indices, index_bytes, WGPUBufferUsage_Index, "ImGui Index Buffer");
    wgpuQueueWriteBuffer(s.queue.get(), s.vertices.get(), 0, s.vertex_staging.data(), vertex_bytes);
    wgpuQueueWriteBuffer(s.queue.get(), s.indices.get(), 0, s.index_staging.data(), index_bytes);
  }
  // Vertices stay in points. Dividing by the display size here and covering the whole target with
  // the viewport does the scaling to pixels.
  const auto proj = projection(data.DisplayPos, data.DisplaySize);
  wgpuQueueWriteBuffer(s.queue.get(), s.uniforms.get(), 0, proj.data(), sizeof(proj));

  // Prepare steps, in draw order, before the pass.
  for (int n = 0; n < data.CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
      if (cmd.UserCallback != &paint_callback_marker) continue;
      auto* entry = static_cast<CallbackEntry*>(cmd.UserCallbackData);
      // place runs before prepare and is skipped when nothing is visible, whereas prepare runs
      // even for a fully clipped callback. It gets the same rectangles the paint step uses, as
      // both loops compute them from the same inputs.
      if (entry->callback.place) {
        const auto vp = callback_viewport(entry->min, entry->max, data.DisplayPos, data.FramebufferScale, width, height);
        const auto sc = clip_scissor(cmd.ClipRect, data.DisplayPos, data.FramebufferScale, width, height);
        if (vp && sc) entry->callback.place(*vp, *sc);
      }
      if (entry->callback.prepare) entry->callback.prepare(encoder);
    }
  }

  gpu::RenderPassEncoder pass =
      gpu::begin_cleared_pass(encoder, "ImGui Render Pass", target, {clear[0], clear[1], clear[2], clear[3]});

  if (vertex_bytes > 0) {
    s.setup_pass(pass.get(), width, height);
    const ImVec2 pos = data.DisplayPos, scale = data.FramebufferScale;
    // The texture whose bind group is current, so runs of commands with one texture bind it once.
    // It must return to null wherever other code may have changed the pass.
    const GuiTexture* bound = nullptr;
    // Where the current list starts in the merged buffers. If list 0 has 100 vertices and 150
    // indices, then in list 1 an IdxOffset of 30 starts at index 180, and its vertex 0 is vertex
    // 100.
    std::uint32_t vertex_base = 0, index_base = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
      const ImDrawList* list = data.CmdLists[n];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // This is a marker value, not a real function, so it must be tested before the general
        // callback branch, which would call it.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          s.setup_pass(pass.get(), width, height);
          bound = nullptr;
          continue;
        }
        if (cmd.UserCallback == &paint_callback_marker) {
          auto* entry = static_cast<CallbackEntry*>(cmd.UserCallbackData);
          const auto vp = callback_viewport(entry->min, entry->max, pos, scale, width, height);
          const auto sc = clip_scissor(cmd.ClipRect, pos, scale, width, height);
          if (vp && sc && entry->callback.paint) {
            wgpuRenderPassEncoderSetViewport(pass.get(), (*vp)[0], (*vp)[1], (*vp)[2], (*vp)[3], 0.0f, 1.0f);
            wgpuRenderPassEncoderSetScissorRect(pass.get(), (*sc)[0], (*sc)[1], (*sc)[2], (*sc)[3]);
            entry->callback.paint(pass.get());
            s.setup_pass(pass.get(), width, height);  // the callback may have changed anything
            bound = nullptr;
          }
          continue;
        }
        // Other callbacks receive only ImGui's own arguments, not the pass, so the bound state is
        // taken as unchanged.
        if (cmd.UserCallback != nullptr) {
          cmd.UserCallback(list, &cmd);
          continue;
        }
        const auto sc = clip_scissor(cmd.ClipRect, pos, scale, width, height);
        if (!sc || cmd.ElemCount == 0) continue;
        // The cast trusts that a nonzero id came from this renderer's create_texture; an id from
        // elsewhere would be read as a GuiTexture. Without an id or a font texture the command is
        // skipped.
        const GuiTexture* texture = cmd.TextureId ? static_cast<const GuiTexture*>(cmd.TextureId) : s.font;
        if (texture == nullptr) continue;
        if (texture != bound) {
          wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture->bind_group.get(), 0, nullptr);
          bound = texture;
        }
        wgpuRenderPassEncoderSetScissorRect(pass.get(), (*sc)[0], (*sc)[1], (*sc)[2], (*sc)[3]);
        // The base vertex is added after the 16-bit index is read, which lets the merged buffer
        // hold more than 65536 vertices.
        wgpuRenderPassEncoderDrawIndexed(pass.get(), cmd.ElemCount, 1, index_base + cmd.IdxOffset,
                                         static_cast<std::int32_t>(vertex_base + cmd.VtxOffset), 0);
      }
      vertex_base += static_cast<std::uint32_t>(list->VtxBuffer.Size);
      index_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
    }
  }
  wgpuRenderPassEncoderEnd(pass.get());
  // The paint steps have already run during recording, so the entries are not needed when the
  // encoder is submitted.
  s.callbacks.clear();
}

}  // namespace qorm::platform
