// The splat stage test fixture.
#include "gpu_fixture.h"

#include <cmath>
#include <cstring>

#include "brisa/gpu/gpu_util.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/sync.h"

namespace brisa::testing {

using qorm::gpu::view;

// With r = far / (near - far), clip z is r * z + r * near and clip w is -z. For near 1 and far 5,
// r is -1.25: z = -1 gives 0, and z = -5 gives (6.25 - 1.25) / 5 = 1. Each group of four values is
// a column, so the -1 that makes w sits at index 11.
std::array<float, 16> perspective(float fov_y, float aspect, float near, float far) {
  const float h = std::cos(fov_y / 2) / std::sin(fov_y / 2);
  const float w = h / aspect;
  const float r = far / (near - far);
  return {w, 0, 0, 0, 0, h, 0, 0, 0, 0, r, -1, 0, 0, r * near, 0};
}

std::array<float, 16> identity_matrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The size stored here also decides the target size in render, so the aspect ratio and the image
// always agree.
CameraRecord make_camera(const std::array<float, 16>& view_matrix, float fov_y, std::uint32_t width,
                         std::uint32_t height, float near, float far) {
  CameraRecord c;
  c.view = view_matrix;
  c.proj = perspective(fov_y, float(width) / float(height), near, far);
  c.size = {float(width), float(height)};
  return c;
}

// The error count is reset before the context is created, so errors logged during creation count
// against this test. If creation fails, ctx_ stays null and GoogleTest skips the test body but
// still runs TearDown, which therefore must not use ctx_.
void GpuFixture::SetUp() {
  qorm::gpu::reset_validation_error_count();
  auto created = qorm::gpu::create_gpu_context();
  ASSERT_TRUE(created) << created.error();
  ctx_ = std::make_unique<qorm::gpu::GpuContext>(std::move(*created));
}

void GpuFixture::TearDown() {
  EXPECT_EQ(qorm::gpu::validation_error_count(), 0u) << "a WebGPU error was logged";
}

qorm::gpu::CommandEncoder GpuFixture::encoder() const {
  return qorm::gpu::CommandEncoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
}

// Takes the encoder by value because finishing it ends its use. A failed wait marks the test as
// failed but returns only from this function.
void GpuFixture::submit(qorm::gpu::CommandEncoder encoder) const {
  qorm::gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(queue(), 1, &raw);
  ASSERT_TRUE(qorm::gpu::wait_idle(ctx()));
}

qorm::gpu::Buffer GpuFixture::buffer(std::uint64_t size, WGPUBufferUsage usage,
                                     std::span<const std::uint8_t> bytes) const {
  return qorm::gpu::create_buffer(device(), "test buffer", size, usage, bytes);
}

// WebGPU requires CopyDst usage on the buffer and a size that is a multiple of 4. The write lands
// before any command buffer submitted later.
void GpuFixture::write(WGPUBuffer buffer, const void* data, std::size_t size) const {
  wgpuQueueWriteBuffer(queue(), buffer, 0, data, size);
}

// Whole groups of 256 words run, so the shader's length checks set the exact end: both callers
// pass a staging buffer of exactly `count` words.
void GpuFixture::copy_words(WGPUBuffer from, WGPUBuffer to, std::uint64_t count) const {
  // Built on first use and kept for the rest of the test; the member is mutable because this
  // method is const.
  if (!copy_pipeline_) {
    constexpr const char* kCopy = R"(
@group(0) @binding(0) var<storage, read> src: array<u32>;
@group(0) @binding(1) var<storage, read_write> dst: array<u32>;
@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x + id.y * 65535u * 256u;
    if (i < arrayLength(&src) && i < arrayLength(&dst)) { dst[i] = src[i]; }
}
)";
    auto module = qorm::gpu::create_shader_module(device(), "test copy shader", kCopy);
    WGPUComputePipelineDescriptor desc{};
    desc.label = view("test copy pipeline");
    desc.compute.module = module.get();
    desc.compute.entryPoint = view("main");
    copy_pipeline_.reset(wgpuDeviceCreateComputePipeline(device(), &desc));
  }
  // The pipeline was created without an explicit layout, so the bind group must use the one WebGPU
  // derived from the shader.
  qorm::gpu::BindGroupLayout layout(wgpuComputePipelineGetBindGroupLayout(copy_pipeline_.get(), 0));
  const std::array<WGPUBuffer, 2> bound{from, to};
  auto group = gpu_util::create_buffer_bind_group(device(), "test copy bind group", layout.get(), bound);
  auto enc = encoder();
  {
    gpu_util::ComputePass pass(enc.get(), "test copy pass");
    pass.set(copy_pipeline_.get(), group.get());
    // A dimension may have at most 65535 groups by default, so larger copies spill into y. 1000
    // words need 4 groups, dispatched as 4 x 1; 70000 groups become 65535 x 2, and the shader
    // skips the indices past the end.
    const std::uint64_t groups = (count + 255) / 256;
    pass.dispatch(static_cast<std::uint32_t>(std::min<std::uint64_t>(groups, 65535)),
                  static_cast<std::uint32_t>((groups + 65534) / 65535));
  }
  submit(std::move(enc));
}

std::vector<std::uint32_t> GpuFixture::read_words(WGPUBuffer storage_buffer, std::uint64_t count) const {
  // WebGPU does not accept an empty storage binding, so nothing is copied for a count of zero.
  if (count == 0) return {};
  auto staging = buffer(count * 4, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  copy_words(storage_buffer, staging.get(), count);
  auto words = qorm::gpu::read_buffer_as<std::uint32_t>(ctx(), staging.get(), 0, count);
  EXPECT_TRUE(words) << words.error();
  // On a failed read the caller still gets `count` zeros, so its indexing stays in range.
  return words ? *words : std::vector<std::uint32_t>(count);
}

void GpuFixture::write_words(WGPUBuffer storage_buffer, std::span<const std::uint32_t> words) const {
  if (words.empty()) return;
  auto staging = buffer_of(words, WGPUBufferUsage_Storage);
  copy_words(staging.get(), storage_buffer, words.size());
}

// The colour format must equal that of the target in render, or the draw would not validate.
qorm::Expected<Viewer, ViewerError> GpuFixture::create_viewer(const Gaussians& gaussians) const {
  return Viewer::create(ctx_->device, WGPUTextureFormat_RGBA8Unorm, nullptr, gaussians);
}

Image GpuFixture::render(Viewer& viewer, const CameraRecord& camera, bool recompute) const {
  Image image;
  image.width = static_cast<std::uint32_t>(camera.size[0]);
  image.height = static_cast<std::uint32_t>(camera.size[1]);
  const qorm::gpu::Texture target =
      qorm::gpu::create_texture_2d(device(), "test target", image.width, image.height, WGPUTextureFormat_RGBA8Unorm,
                                   WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
  qorm::gpu::TextureView target_view(wgpuTextureCreateView(target.get(), nullptr));

  auto enc = encoder();
  if (recompute) viewer.invalidate();  // tests write the viewer's buffers between frames
  // Recorded before the render pass opens, since compute work cannot be encoded inside one.
  viewer.record_compute(ctx().queue, enc.get(), camera);
  {
    // Dividing by 255 lets the 8-bit target store the same bytes again: 13 / 255 comes back as 13.
    const WGPUColor background = {kBackground[0] / 255.0, kBackground[1] / 255.0, kBackground[2] / 255.0, 1.0};
    qorm::gpu::RenderPassEncoder pass =
        qorm::gpu::begin_cleared_pass(enc.get(), "test render pass", target_view.get(), background);
    viewer.draw(pass.get());
    wgpuRenderPassEncoderEnd(pass.get());
  }
  submit(std::move(enc));
  auto pixels = qorm::gpu::read_texture_rgba8(ctx(), target.get(), image.width, image.height);
  EXPECT_TRUE(pixels) << pixels.error();
  if (pixels) image.rgba = std::move(*pixels);
  else image.rgba.assign(std::size_t{image.width} * image.height * 4, 0);
  return image;
}

}  // namespace brisa::testing
