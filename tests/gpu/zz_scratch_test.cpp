/*
 * Times the three stages of a splat frame on the GPU, for a scene and target size taken from
 * SCRATCH_PLY, SCRATCH_W and SCRATCH_H. The camera is uploaded once; then preprocess, sort and
 * draw run in that order, each with its own encoder and submit, handing results on through the
 * viewer's buffers. It prints timings and asserts only that loading and viewer creation succeed.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include "gpu_fixture.h"
#include "app/load_gaussians.h"
#include "platform/webgpu/strings.h"
namespace brisa {
class Scratch : public testing::GpuFixture {};
double ms_since(std::chrono::steady_clock::time_point t0) {
  // The double-based duration keeps fractions: 1500 microseconds comes back as 1.5.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
TEST_F(Scratch, FrameParts) {
  auto g = qorm::load_gaussians(getenv("SCRATCH_PLY"));
  ASSERT_TRUE(g);
  auto v = create_viewer(*g);
  ASSERT_TRUE(v);
  Viewer& viewer = *v;
  // camera like the demo: at origin looking +Z (view flips z)
  std::array<float, 16> view = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const int W = atoi(getenv("SCRATCH_W")), H = atoi(getenv("SCRATCH_H")); CameraRecord cam = testing::make_camera(view, 0.9f, W, H);
  write(viewer.camera_buffer().get(), &cam, sizeof cam);
  WGPUTextureDescriptor desc{};
  desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
  desc.dimension = WGPUTextureDimension_2D;
  desc.size = {std::uint32_t(W), std::uint32_t(H), 1};
  desc.format = WGPUTextureFormat_RGBA8Unorm;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  qorm::gpu::Texture target(wgpuDeviceCreateTexture(device(), &desc));
  qorm::gpu::TextureView tv(wgpuTextureCreateView(target.get(), nullptr));
  for (int it = 0; it < 3; ++it) {
    auto t0 = std::chrono::steady_clock::now();
    { auto enc = encoder(); viewer.preprocessor().preprocess(enc.get(), viewer.gaussian_count()); submit(std::move(enc)); }
    // Restarting t0 after each reading keeps one stage's time out of the next.
    double pre = ms_since(t0); t0 = std::chrono::steady_clock::now();
    { auto enc = encoder(); viewer.radix_sorter().sort(enc.get(), viewer.radix_sorter().bind_group().get(), viewer.radix_sort_indirect_args_buffer().get()); submit(std::move(enc)); }
    double sort = ms_since(t0); t0 = std::chrono::steady_clock::now();
    {
      auto enc = encoder();
      WGPURenderPassColorAttachment color{};
      // A 2D view needs the undefined marker here; the zero left by the braces would fail
      // validation as a slice index.
      color.view = tv.get(); color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      color.loadOp = WGPULoadOp_Clear; color.storeOp = WGPUStoreOp_Store; color.clearValue = {0.05, 0.05, 0.08, 1};
      WGPURenderPassDescriptor pd{}; pd.colorAttachmentCount = 1; pd.colorAttachments = &color;
      qorm::gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(enc.get(), &pd));
      viewer.renderer().draw(pass.get(), viewer.indirect_args_buffer().get());
      // The pass must end before its encoder can be finished.
      wgpuRenderPassEncoderEnd(pass.get());
      pass.reset();
      submit(std::move(enc));
    }
    double draw = ms_since(t0);
    // Word 1 of indirect draw arguments is the instance count. Reading it after the last timing
    // keeps the readback out of the figures.
    auto ic = read_words(viewer.indirect_args_buffer().get(), 4);
    printf("visible %u  preprocess %.1f ms  sort %.1f ms  draw %.1f ms\n", ic[1], pre, sort, draw);
  }
}
}
