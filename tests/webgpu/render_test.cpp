// Render pipelines as the GUI renderer and the splat renderer use them:
// vertex and index buffers, a sampled texture, blending, scissor, viewport
// and indirect draws, into an RGBA8 texture read back pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gpu_test_fixture.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace qorm::gpu {
namespace {

using testing::GpuTest;
// One row is 64 * 4 = 256 bytes, which meets WebGPU's row alignment for texture-to-buffer copies.
// The pixel positions in both tests are worked out for this size.
constexpr std::uint32_t kSize = 64;
// The expectations repeat these bytes as literals, so a new color has to be changed there too.
constexpr WGPUColor kBackground{0.2, 0.4, 0.6, 1.0};  // bytes 51, 102, 153, 255

using Rgba = std::array<int, 4>;

// Expects tightly packed rows of kSize pixels with row 0 at the top, and does no bounds check.
// Pixel (20, 20) starts at byte (20 * 64 + 20) * 4 = 5200.
Rgba pixel(const std::vector<std::uint8_t>& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * kSize + x) * 4;
  return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

// The tolerance of 2 absorbs differences in how GPUs round to 8 bits. The checks are non-fatal, so
// one bad pixel reports all its wrong channels.
void expect_near(const Rgba& got, const Rgba& want, const char* where) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 2) << where << " channel " << c;
}

// SetUp leaves a render pass open on a cleared target. A test records its draws into pass_ and
// then calls finish() once, which closes the pass and uses up the encoder.
class RenderTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below would run on a failed setup.
    if (HasFatalFailure()) return;
    WGPUTextureDescriptor desc{};
    desc.label = view("test target");
    desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {kSize, kSize, 1};
    // A plain Unorm format stores values without an sRGB curve, so 0.2 becomes byte 51. The color
    // target format of each pipeline must match it.
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    target_.reset(wgpuDeviceCreateTexture(device(), &desc));
    target_view_.reset(wgpuTextureCreateView(target_.get(), nullptr));
    encoder_.reset(wgpuDeviceCreateCommandEncoder(device(), nullptr));
    WGPURenderPassColorAttachment color{};
    color.view = target_view_.get();
    // A 2D view has no depth slice. The zero left by the initializer would name slice 0 and fail
    // validation.
    color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    // Clearing gives every pixel that no draw touches the background color, which the tests look
    // for outside the drawn area. Store keeps the result for the copy after the pass.
    color.loadOp = WGPULoadOp_Clear;
    color.storeOp = WGPUStoreOp_Store;
    color.clearValue = kBackground;
    WGPURenderPassDescriptor pass_desc{};
    pass_desc.label = view("test pass");
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &color;
    pass_.reset(wgpuCommandEncoderBeginRenderPass(encoder_.get(), &pass_desc));
  }

  // Ends the pass, submits and reads the target back.
  std::vector<std::uint8_t> finish() {
    // The pass must end before the encoder is finished, because an encoder with an open pass
    // cannot give a valid command buffer.
    wgpuRenderPassEncoderEnd(pass_.get());
    pass_.reset();
    CommandBuffer commands(wgpuCommandEncoderFinish(encoder_.get(), nullptr));
    const WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(queue(), 1, &raw);
    // This has to follow the submit: until then the clear and the draws are only recorded.
    auto image = read_texture_rgba8(ctx(), target_.get(), kSize, kSize);
    EXPECT_TRUE(image) << image.error();
    // A failed read gives 64 * 64 * 4 = 16384 zero bytes. The size check in the test then passes
    // and pixel() stays in range, while the failure is already recorded above.
    return image ? *image : std::vector<std::uint8_t>(kSize * kSize * 4);
  }

  // Members are destroyed in reverse order, so the pass goes before its encoder and the view
  // before its texture.
  Texture target_;
  TextureView target_view_;
  CommandEncoder encoder_;
  RenderPassEncoder pass_;
};

// Positions are already in clip space, so no matrix is needed. The output color is not
// premultiplied by alpha; the pipeline's blend state does that multiplication.
constexpr const char* kTexturedShader = R"(
struct VsIn { @location(0) pos: vec2f, @location(1) uv: vec2f, @location(2) color: vec4f }
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f, @location(1) color: vec4f }
@group(0) @binding(0) var tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@vertex fn vs(v: VsIn) -> VsOut {
  var o: VsOut;
  o.pos = vec4f(v.pos, 0.0, 1.0);
  o.uv = v.uv;
  o.color = v.color;
  return o;
}
@fragment fn fs(i: VsOut) -> @location(0) vec4f { return textureSample(tex, samp, i.uv) * i.color; }
)";

struct Vertex {
  float pos[2];
  float uv[2];
  std::uint8_t color[4];
};
// 8 + 8 + 4 bytes. The attribute offsets 0, 8 and 16 and the stride below rely on there being no
// padding.
static_assert(sizeof(Vertex) == 20);

TEST_F(RenderTest, IndexedTexturedQuadBlendsOverTheBackgroundInsideTheScissor) {
  // A 2x2 texture: red, green / blue, white.
  const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  WGPUTextureDescriptor tex_desc{};
  tex_desc.label = view("test texture");
  tex_desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  tex_desc.dimension = WGPUTextureDimension_2D;
  tex_desc.size = {2, 2, 1};
  tex_desc.format = WGPUTextureFormat_RGBA8Unorm;
  tex_desc.mipLevelCount = 1;
  tex_desc.sampleCount = 1;
  Texture texture(wgpuDeviceCreateTexture(device(), &tex_desc));
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = texture.get();
  dst.aspect = WGPUTextureAspect_All;
  // Offset 0, 2 * 4 = 8 bytes per row, 2 rows. Queue writes are free of the 256-byte row alignment
  // that buffer copies need.
  WGPUTexelCopyBufferLayout layout{0, 8, 2};
  const WGPUExtent3D extent{2, 2, 1};
  // The write is queued ahead of the submit in finish(), so the draw sees the texels although its
  // pass is already open.
  wgpuQueueWriteTexture(queue(), &dst, texels, sizeof texels, &layout, &extent);
  TextureView texture_view(wgpuTextureCreateView(texture.get(), nullptr));
  WGPUSamplerDescriptor sampler_desc{};
  sampler_desc.addressModeU = sampler_desc.addressModeV = sampler_desc.addressModeW =
      WGPUAddressMode_ClampToEdge;
  // Nearest filtering keeps each quarter of the quad one flat texel color, so a sample anywhere
  // inside a quarter has an exact expected value.
  sampler_desc.magFilter = sampler_desc.minFilter = WGPUFilterMode_Nearest;
  sampler_desc.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sampler_desc.lodMaxClamp = 32.0f;
  // WebGPU requires at least 1, which the zeroed descriptor would not meet.
  sampler_desc.maxAnisotropy = 1;
  Sampler sampler(wgpuDeviceCreateSampler(device(), &sampler_desc));

  WGPUBindGroupLayoutEntry layout_entries[2]{};
  layout_entries[0].binding = 0;
  layout_entries[0].visibility = WGPUShaderStage_Fragment;
  layout_entries[0].texture.sampleType = WGPUTextureSampleType_Float;
  layout_entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
  layout_entries[1].binding = 1;
  layout_entries[1].visibility = WGPUShaderStage_Fragment;
  layout_entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
  WGPUBindGroupLayoutDescriptor bgl_desc{};
  bgl_desc.entryCount = 2;
  bgl_desc.entries = layout_entries;
  BindGroupLayout bgl(wgpuDeviceCreateBindGroupLayout(device(), &bgl_desc));
  // The pipeline layout and the bind group share this one layout object, which makes the group
  // compatible with the pipeline at draw time.
  const WGPUBindGroupLayout bgls[] = {bgl.get()};
  WGPUPipelineLayoutDescriptor pl_desc{};
  pl_desc.bindGroupLayoutCount = 1;
  pl_desc.bindGroupLayouts = bgls;
  PipelineLayout pipeline_layout(wgpuDeviceCreatePipelineLayout(device(), &pl_desc));
  WGPUBindGroupEntry group_entries[2]{};
  group_entries[0].binding = 0;
  group_entries[0].textureView = texture_view.get();
  group_entries[0].size = WGPU_WHOLE_SIZE;
  group_entries[1].binding = 1;
  group_entries[1].sampler = sampler.get();
  group_entries[1].size = WGPU_WHOLE_SIZE;
  WGPUBindGroupDescriptor group_desc{};
  group_desc.layout = bgl.get();
  group_desc.entryCount = 2;
  group_desc.entries = group_entries;
  BindGroup group(wgpuDeviceCreateBindGroup(device(), &group_desc));

  ShaderModule module = create_shader_module(device(), "textured.wgsl", kTexturedShader);
  // The last two numbers are the byte offset and the shader location. Unorm8x4 turns a byte of 128
  // into 128 / 255, about 0.502.
  const WGPUVertexAttribute attributes[] = {
      {nullptr, WGPUVertexFormat_Float32x2, 0, 0},
      {nullptr, WGPUVertexFormat_Float32x2, 8, 1},
      {nullptr, WGPUVertexFormat_Unorm8x4, 16, 2},
  };
  WGPUVertexBufferLayout vertex_layout{};
  vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
  vertex_layout.arrayStride = sizeof(Vertex);
  vertex_layout.attributeCount = 3;
  vertex_layout.attributes = attributes;
  WGPUBlendState blend{};
  // Color becomes src * a + dst * (1 - a). Alpha uses factor One instead, so over the opaque
  // background it stays 0.502 + 1 * 0.498 = 1, or byte 255.
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
  blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  WGPUColorTargetState color_target{};
  color_target.format = WGPUTextureFormat_RGBA8Unorm;
  color_target.blend = &blend;
  color_target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = view("fs");
  fragment.targetCount = 1;
  fragment.targets = &color_target;
  WGPURenderPipelineDescriptor pipeline_desc{};
  pipeline_desc.label = view("test textured pipeline");
  pipeline_desc.layout = pipeline_layout.get();
  pipeline_desc.vertex.module = module.get();
  pipeline_desc.vertex.entryPoint = view("vs");
  pipeline_desc.vertex.bufferCount = 1;
  pipeline_desc.vertex.buffers = &vertex_layout;
  pipeline_desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  pipeline_desc.primitive.frontFace = WGPUFrontFace_CCW;
  // The quad's vertices run clockwise on screen, which makes it back-facing under CCW; culling
  // back faces would remove it.
  pipeline_desc.primitive.cullMode = WGPUCullMode_None;
  pipeline_desc.multisample.count = 1;
  // A zeroed mask would discard every sample and nothing would be drawn.
  pipeline_desc.multisample.mask = 0xFFFFFFFF;
  pipeline_desc.fragment = &fragment;
  RenderPipeline pipeline(wgpuDeviceCreateRenderPipeline(device(), &pipeline_desc));

  // The quad covers pixels 16..47; its top-left texel is red. Vertex alpha 128.
  const Vertex vertices[] = {
      {{-0.5f, 0.5f}, {0.0f, 0.0f}, {255, 255, 255, 128}},
      {{0.5f, 0.5f}, {1.0f, 0.0f}, {255, 255, 255, 128}},
      {{0.5f, -0.5f}, {1.0f, 1.0f}, {255, 255, 255, 128}},
      {{-0.5f, -0.5f}, {0.0f, 1.0f}, {255, 255, 255, 128}},
  };
  // The two triangles share the diagonal 0-2, and rasterization gives pixels on it to just one of
  // them, so none is blended twice.
  const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  Buffer vb = create_buffer_from<Vertex>(device(), "test vertices", vertices,
                                         WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  Buffer ib = create_buffer_from<std::uint16_t>(device(), "test indices", indices,
                                                WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);

  // Lets through columns 0..39 and so cuts columns 40..47 off the quad. Unlike a viewport, it does
  // not move or scale the quad.
  wgpuRenderPassEncoderSetScissorRect(pass_.get(), 0, 0, 40, kSize);
  wgpuRenderPassEncoderSetPipeline(pass_.get(), pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass_.get(), 0, group.get(), 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass_.get(), 0, vb.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass_.get(), ib.get(), WGPUIndexFormat_Uint16, 0, sizeof indices);
  wgpuRenderPassEncoderDrawIndexed(pass_.get(), 6, 1, 0, 0, 0);
  const auto image = finish();
  ASSERT_EQ(image.size(), kSize * kSize * 4u);

  const double a = 128.0 / 255.0;
  // Computes the expected blend, rounded to nearest; src[3] is ignored. Red gives 128 + 25.4 + 0.5
  // = 153, then 50.8 + 0.5 = 51 and 76.2 + 0.5 = 76, after truncation.
  auto over = [&](Rgba src) {
    return Rgba{int(src[0] * a + 51 * (1 - a) + 0.5), int(src[1] * a + 102 * (1 - a) + 0.5),
                int(src[2] * a + 153 * (1 - a) + 0.5), 255};
  };
  expect_near(pixel(image, 4, 4), {51, 102, 153, 255}, "outside the quad");
  expect_near(pixel(image, 20, 20), over({255, 0, 0, 0}), "top-left texel (red)");
  // Column 36 has u = (36.5 - 16) / 32 = 0.64, the right texel, and still lies left of the scissor
  // edge at 40.
  expect_near(pixel(image, 36, 20), over({0, 255, 0, 0}), "top-right texel (green)");
  expect_near(pixel(image, 20, 44), over({0, 0, 255, 0}), "bottom-left texel (blue)");
  // Inside the quad, where the white texel would show, but column 44 is past the scissor edge.
  expect_near(pixel(image, 44, 44), {51, 102, 153, 255}, "cut by the scissor");
}

// One oversized triangle covers the whole clip square: its long edge x + y = 2 passes through the
// corner (1, 1). The corners come from the vertex index, so no vertex buffer is bound.
constexpr const char* kFullScreenShader = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let p = array(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(p[i], 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0, 0.5, 0.0, 1.0); }
)";

TEST_F(RenderTest, IndirectDrawWithoutVertexBuffersFillsOnlyTheViewport) {
  ShaderModule module = create_shader_module(device(), "fullscreen.wgsl", kFullScreenShader);
  WGPUColorTargetState color_target{};
  color_target.format = WGPUTextureFormat_RGBA8Unorm;
  color_target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = view("fs");
  fragment.targetCount = 1;
  fragment.targets = &color_target;
  // The layout stays null, so WebGPU derives one from the shader. It uses no bindings, so the draw
  // needs no bind group.
  WGPURenderPipelineDescriptor desc{};
  desc.vertex.module = module.get();
  desc.vertex.entryPoint = view("vs");
  desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFF;
  desc.fragment = &fragment;
  RenderPipeline pipeline(wgpuDeviceCreateRenderPipeline(device(), &desc));
  // Vertex count, instance count, first vertex and first instance, in the order that an indirect
  // draw reads them.
  const std::uint32_t args[4] = {3, 1, 0, 0};
  Buffer indirect = create_buffer_from<std::uint32_t>(device(), "test draw args", args,
                                                      WGPUBufferUsage_Indirect);

  // Maps the clip square to columns 8..31 and rows 16..47. The parts of the triangle beyond that
  // square are clipped, so no scissor is needed.
  wgpuRenderPassEncoderSetViewport(pass_.get(), 8, 16, 24, 32, 0.0f, 1.0f);
  wgpuRenderPassEncoderSetPipeline(pass_.get(), pipeline.get());
  wgpuRenderPassEncoderDrawIndirect(pass_.get(), indirect.get(), 0);
  const auto image = finish();
  ASSERT_EQ(image.size(), kSize * kSize * 4u);
  // Green 0.5 is 127.5 in bytes and may be stored as 127 or 128; the tolerance accepts both.
  expect_near(pixel(image, 8, 16), {255, 128, 0, 255}, "viewport top-left");
  expect_near(pixel(image, 31, 47), {255, 128, 0, 255}, "viewport bottom-right");
  // Columns 7 and 32 and row 48 lie directly outside the viewport, so an edge that is off by one
  // pixel fails here.
  expect_near(pixel(image, 7, 16), {51, 102, 153, 255}, "left of the viewport");
  expect_near(pixel(image, 32, 20), {51, 102, 153, 255}, "right of the viewport");
  expect_near(pixel(image, 10, 48), {51, 102, 153, 255}, "below the viewport");
}

}  // namespace
}  // namespace qorm::gpu
