// Our ImGui renderer on the software GPU, into an offscreen target read back
// pixel by pixel: GUI colours written unchanged, textures, and paint
// callbacks (prepare before the pass with the frame's encoder, paint at its
// place in the draw order with the callback's viewport and clip scissor).
#include <gtest/gtest.h>

#include <array>

#include "fake_frame.h"
#include "platform/imgui_renderer.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace qorm::platform {
namespace {

constexpr std::uint32_t kSize = 64;
using Rgba = std::array<int, 4>;

// Fills its viewport with the colour held in a uniform buffer.
constexpr char kFillShader[] = R"(
@group(0) @binding(0) var<uniform> color: vec4<f32>;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  return vec4<f32>(p[i], 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return color; }
)";

class ImGuiRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::reset_validation_error_count();
    auto ctx = gpu::create_gpu_context();
    ASSERT_TRUE(ctx) << ctx.error();
    ctx_ = std::make_unique<gpu::GpuContext>(std::move(*ctx));
    target_ = gpu::create_texture_2d(device(), "gui test target", kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    view_.reset(wgpuTextureCreateView(target_.get(), nullptr));
    auto renderer = ImGuiRenderer::create(device(), ctx_->queue.get(), WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(renderer) << renderer.error();
    renderer_ = std::make_unique<ImGuiRenderer>(std::move(*renderer));
    ImGui::GetIO().DisplaySize = ImVec2(kSize, kSize);
  }
  void TearDown() override { EXPECT_EQ(gpu::validation_error_count(), 0u) << "a WebGPU error was logged"; }

  WGPUDevice device() const { return ctx_->device.get(); }

  // Builds one frame with `draw` (on the background draw list), renders it
  // and reads the target back.
  template <class F>
  std::vector<std::uint8_t> render(F&& draw) {
    renderer_->ensure_font_texture();
    ImGui::NewFrame();
    draw(ImGui::GetBackgroundDrawList());
    ImGui::Render();
    gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
    renderer_->render(*ImGui::GetDrawData(), encoder.get(), view_.get(), kSize, kSize, {0, 0, 0, 1});
    gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(ctx_->queue.get(), 1, &raw);
    auto pixels = gpu::read_texture_rgba8(*ctx_, target_.get(), kSize, kSize);
    EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error());
    return pixels ? *pixels : std::vector<std::uint8_t>(kSize * kSize * 4);
  }
  static Rgba at(const std::vector<std::uint8_t>& image, int x, int y) {
    const std::size_t i = (std::size_t(y) * kSize + x) * 4;
    return {image[i], image[i + 1], image[i + 2], image[i + 3]};
  }

  testing::HeadlessGui gui_;  // before the renderer: the font texture is built from its atlas
  std::unique_ptr<gpu::GpuContext> ctx_;
  gpu::Texture target_;
  gpu::TextureView view_;
  std::unique_ptr<ImGuiRenderer> renderer_;
};

TEST_F(ImGuiRendererTest, GuiColoursAreWrittenUnchanged) {
  const auto image = render([](ImDrawList* dl) {
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(32, 64), IM_COL32(25, 25, 35, 255));
    dl->AddRectFilled(ImVec2(32, 0), ImVec2(64, 64), IM_COL32(13, 13, 20, 255));
    dl->AddRectFilled(ImVec2(40, 40), ImVec2(56, 56), IM_COL32(255, 255, 255, 128));  // half over
  });
  EXPECT_EQ(at(image, 10, 10), (Rgba{25, 25, 35, 255}));
  EXPECT_EQ(at(image, 50, 10), (Rgba{13, 13, 20, 255}));
  const Rgba blended = at(image, 48, 48);
  EXPECT_NEAR(blended[0], 13 + (255 - 13) * 128 / 255, 1);
  EXPECT_NEAR(blended[2], 20 + (255 - 20) * 128 / 255, 1);
}

TEST_F(ImGuiRendererTest, TexturesAreSampledInTheirOwnColours) {
  RgbaImage image;
  image.width = image.height = 4;
  for (int i = 0; i < 16; ++i) image.pixels.insert(image.pixels.end(), {10, 200, 30, 255});
  const auto id = renderer_->add_texture("test texture", image);
  ASSERT_TRUE(id);
  const auto pixels = render([&](ImDrawList* dl) {
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(255, 0, 0, 255));
    dl->AddImage(*id, ImVec2(8, 8), ImVec2(24, 24));
    dl->AddRectFilled(ImVec2(40, 40), ImVec2(48, 48), IM_COL32(0, 0, 255, 255));  // back to the font texture
  });
  EXPECT_EQ(at(pixels, 16, 16), (Rgba{10, 200, 30, 255}));
  EXPECT_EQ(at(pixels, 44, 44), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(at(pixels, 30, 30), (Rgba{255, 0, 0, 255}));
  RgbaImage wrong = image;
  wrong.pixels.pop_back();
  EXPECT_FALSE(renderer_->add_texture("bad", wrong)) << "size and bytes disagree";
  EXPECT_FALSE(renderer_->add_texture("empty", RgbaImage{}));
}

TEST_F(ImGuiRendererTest, PaintCallbackRunsInDrawOrderWithItsViewportAndClip) {
  // The callback's colour starts red in a uniform buffer; its prepare step
  // copies green over it with the frame's encoder, so green pixels prove
  // that prepare ran before the pass, in the same submission.
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  auto bytes = [](const float* c) { return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c), 16); };
  gpu::Buffer color = gpu::create_buffer(device(), "fill colour", 16,
                                         WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, bytes(red));
  gpu::Buffer source = gpu::create_buffer(device(), "fill source", 16, WGPUBufferUsage_CopySrc, bytes(green));
  gpu::ShaderModule module = gpu::create_shader_module(device(), "fill shader", kFillShader);
  WGPUColorTargetState target = {};
  target.format = WGPUTextureFormat_RGBA8Unorm;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment = {};
  fragment.module = module.get();
  fragment.entryPoint = gpu::view("fs");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor desc = {};
  desc.label = gpu::view("fill pipeline");
  desc.vertex.module = module.get();
  desc.vertex.entryPoint = gpu::view("vs");
  desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFF;
  desc.fragment = &fragment;
  gpu::RenderPipeline pipeline(wgpuDeviceCreateRenderPipeline(device(), &desc));
  WGPUBindGroupEntry entry = {};
  entry.buffer = color.get();
  entry.size = 16;
  WGPUBindGroupDescriptor bg_desc = {};
  bg_desc.layout = wgpuRenderPipelineGetBindGroupLayout(pipeline.get(), 0);
  bg_desc.entryCount = 1;
  bg_desc.entries = &entry;
  gpu::BindGroup bind_group(wgpuDeviceCreateBindGroup(device(), &bg_desc));
  wgpuBindGroupLayoutRelease(bg_desc.layout);

  int prepared = 0, painted = 0, placed = 0;
  std::array<float, 4> placed_viewport{};
  std::array<std::uint32_t, 4> placed_scissor{};
  PaintCallback callback;
  callback.place = [&](const std::array<float, 4>& viewport, const std::array<std::uint32_t, 4>& scissor) {
    EXPECT_EQ(prepared, 0) << "the place comes before prepare";
    ++placed;
    placed_viewport = viewport;
    placed_scissor = scissor;
  };
  callback.prepare = [&](WGPUCommandEncoder encoder) {
    ++prepared;
    wgpuCommandEncoderCopyBufferToBuffer(encoder, source.get(), 0, color.get(), 0, 16);
  };
  callback.paint = [&](WGPURenderPassEncoder pass) {
    ++painted;
    wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  };
  const auto image = render([&](ImDrawList* dl) {
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(0, 0, 255, 255));
    dl->PushClipRect(ImVec2(16, 16), ImVec2(40, 64));  // the clip cuts the callback's right part
    renderer_->add_paint_callback(dl, ImVec2(16, 16), ImVec2(48, 48), callback);
    dl->PopClipRect();
    dl->AddRectFilled(ImVec2(20, 20), ImVec2(24, 24), IM_COL32(255, 255, 255, 255));  // on top
  });
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(placed_viewport, (std::array<float, 4>{16, 16, 32, 32})) << "the callback rectangle";
  EXPECT_EQ(placed_scissor, (std::array<std::uint32_t, 4>{16, 16, 24, 48})) << "its clip rectangle";
  EXPECT_EQ(at(image, 30, 30), (Rgba{0, 255, 0, 255})) << "inside viewport and clip";
  EXPECT_EQ(at(image, 16, 47), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(at(image, 22, 22), (Rgba{255, 255, 255, 255})) << "drawn after the callback";
  EXPECT_EQ(at(image, 44, 30), (Rgba{0, 0, 255, 255})) << "outside the clip rectangle";
  EXPECT_EQ(at(image, 30, 50), (Rgba{0, 0, 255, 255})) << "outside the viewport";
  EXPECT_EQ(at(image, 8, 8), (Rgba{0, 0, 255, 255}));

  // The next frame has no callbacks left over.
  render([](ImDrawList*) {});
  EXPECT_EQ(prepared, 1);
}

}  // namespace
}  // namespace qorm::platform
