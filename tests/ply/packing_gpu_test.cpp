// The storage configurations on a real device: for every pair of harmonics
// and covariance configurations, records laid out as its field snippets
// declare are read back through its unpack functions in a compute shader.
// The pair in use is fed by pack_gaussian itself.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brisa/gpu/gpu_util.h"
#include "brisa/scene/half.h"
#include "brisa/gpu/packing_snippets.h"
#include "brisa/scene/packing.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/sync.h"

namespace {

// Builds this shader once for each of the eight pairs of harmonics and covariance layouts, feeds
// it records laid out on the CPU, and compares what its unpack functions return with the values
// put in. For each splat it writes 51 floats: 45 harmonics, three for each of the coefficients 1
// to 15, then six covariance elements. The test reads them back at g * 51 + i and g * 51 + 45 + j,
// so the shader and the checks must change together.
constexpr const char* kShader = R"(
struct Gaussian {
    pos: vec3<f32>,
    color: u32,
    {{gaussian_sh_field}}
    {{gaussian_cov3d_field}}
}
@group(0) @binding(0) var<storage, read> gaussians: array<Gaussian>;
@group(0) @binding(1) var<storage, read_write> result: array<f32>;

{{gaussian_sh_unpack}}

{{gaussian_cov3d_unpack}}

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let g = id.x;
    let base = g * 51u;
    for (var k = 1u; k <= 15u; k = k + 1u) {
        let v = gaussian_unpack_sh(g, k);
        result[base + (k - 1u) * 3u] = v.x;
        result[base + (k - 1u) * 3u + 1u] = v.y;
        result[base + (k - 1u) * 3u + 2u] = v.z;
    }
    let c = gaussian_unpack_cov3d(g);
    for (var j = 0u; j < 6u; j = j + 1u) {
        result[base + 45u + j] = c[j];
    }
}
)";

// The search resumes after the inserted text, so a value that contains the key is not expanded
// again. The key must not be empty, since it would match at every position and the loop would not
// end.
std::string replace_all(std::string text, std::string_view key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// The field and unpack snippets of one configuration have to go in together: the field declares
// the words that the unpack function reads.
std::string assemble(const char* sh, const char* cov3d) {
  using brisa::SnippetKind;
  const std::string_view source = brisa::gaussian_config_source();
  std::string s = kShader;
  s = replace_all(s, "{{gaussian_sh_field}}", brisa::shader_snippet(source, SnippetKind::ShField, sh));
  s = replace_all(s, "{{gaussian_sh_unpack}}", brisa::shader_snippet(source, SnippetKind::ShUnpack, sh));
  s = replace_all(s, "{{gaussian_cov3d_field}}", brisa::shader_snippet(source, SnippetKind::Cov3dField, cov3d));
  s = replace_all(s, "{{gaussian_cov3d_unpack}}", brisa::shader_snippet(source, SnippetKind::Cov3dUnpack, cov3d));
  return s;
}

// Values exact in both f16 and f32; splat g shifts them a little.
float sh_value(int g, int i) { return (i - 20) * 0.125f + g * 0.25f; }
// Within a splat the six elements differ by at least 1, so two swapped elements show up in the
// comparison.
float cov_value(int g, int j) { return 0.5f + j + g; }

void put(std::vector<std::uint8_t>& bytes, std::size_t offset, const void* data, std::size_t size) {
  std::memcpy(bytes.data() + offset, data, size);
}

// Records of `count` splats in the layout of the field snippets: pos at 0,
// color at 12, sh from 16, cov3d after it, each record rounded to 16 bytes.
std::vector<std::uint8_t> records(std::string_view sh, std::string_view cov3d, int count) {
  // 45 floats take 180 bytes. 45 halves take 90, rounded up to 23 whole words, or 92. The norm-8
  // form takes 4 bytes of range, 45 value bytes and 3 of padding, or 52.
  const std::size_t sh_size = sh == "single" ? 180 : sh == "half" ? 92 : sh == "norm 8" ? 52 : 0;
  const std::size_t cov_size = cov3d == "single" ? 24 : 12;
  // The vec3 gives the WGSL struct an alignment of 16, and the array stride must be a multiple of
  // it. For norm 8 with half covariance, 16 + 52 + 12 is already 80; for single with single, 220
  // rounds up to 224.
  const std::size_t stride = (16 + sh_size + cov_size + 15) / 16 * 16;
  std::vector<std::uint8_t> bytes(stride * count, 0);
  for (int g = 0; g < count; ++g) {
    const std::size_t at = stride * g;
    for (int i = 0; i < 45; ++i) {
      const float v = sh_value(g, i);
      if (sh == "single") put(bytes, at + 16 + 4 * i, &v, 4);
      if (sh == "half") {
        const std::uint16_t h = brisa::float_to_half(v);
        put(bytes, at + 16 + 2 * i, &h, 2);  // half i % 2 of word i / 2, low first
      }
    }
    for (int j = 0; j < 6; ++j) {
      const float v = cov_value(g, j);
      const std::uint16_t h = brisa::float_to_half(v);
      if (cov3d == "single") put(bytes, at + 16 + sh_size + 4 * j, &v, 4);
      else put(bytes, at + 16 + sh_size + 2 * j, &h, 2);
    }
    if (sh == "norm 8") {
      brisa::Gaussian gaussian{};
      for (int i = 0; i < 45; ++i) gaussian.sh[i / 3][i % 3] = sh_value(g, i);
      const brisa::PackedGaussian packed = brisa::pack_gaussian(gaussian);
      // Copies the range, the value bytes and the padding in one go, which relies on these members
      // lying next to each other from sh_min on. The covariance still comes from cov_value, not
      // from the packed record.
      put(bytes, at + 16, &packed.sh_min, 52);
    }
  }
  return bytes;
}

// The norm-8 expectation is decoded from the packed bytes, so the loss from quantization is not
// counted as an error. For splat 0 the values run from -2.5 to 3; value 20 is 0, is stored as byte
// 116 and is expected back as about 0.002.
float expected_sh(std::string_view sh, int g, int i) {
  if (sh == "none") return 0.0f;
  if (sh != "norm 8") return sh_value(g, i);
  brisa::Gaussian gaussian{};
  for (int k = 0; k < 45; ++k) gaussian.sh[k / 3][k % 3] = sh_value(g, k);
  const auto p = brisa::pack_gaussian(gaussian);
  const float lo = brisa::half_to_float(p.sh_min), hi = brisa::half_to_float(p.sh_max);
  return lo + p.sh[i] / 255.0f * (hi - lo);
}

TEST(PackingOnGpu, EveryConfigurationUnpacksWhatItsLayoutHolds) {
  qorm::gpu::reset_validation_error_count();
  auto ctx = qorm::gpu::create_gpu_context();
  ASSERT_TRUE(ctx) << ctx.error();
  const WGPUDevice device = ctx->device.get();
  constexpr int kCount = 3;
  for (const char* sh : {"single", "half", "norm 8", "none"}) {
    for (const char* cov3d : {"single", "half"}) {
      const std::string what = std::string(sh) + " / " + cov3d;
      auto module = qorm::gpu::create_shader_module(device, "packing test shader", assemble(sh, cov3d));
      WGPUComputePipelineDescriptor desc{};
      desc.label = qorm::gpu::view("packing test pipeline");
      desc.compute.module = module.get();
      desc.compute.entryPoint = qorm::gpu::view("main");
      qorm::gpu::ComputePipeline pipeline(wgpuDeviceCreateComputePipeline(device, &desc));
      // WebGPU reports a bad shader or pipeline as a device error, not as a null handle, so the
      // count is looked at only after waiting. It is not reset between pairs: an error from one
      // pair's dispatch may surface here under the name of the next.
      ASSERT_TRUE(qorm::gpu::wait_idle(*ctx));
      ASSERT_EQ(qorm::gpu::validation_error_count(), 0u) << what;

      const auto bytes = records(sh, cov3d, kCount);
      auto input = qorm::gpu::create_buffer(device, "packing test records", bytes.size(), WGPUBufferUsage_Storage,
                                            bytes);
      auto output = qorm::gpu::create_buffer(device, "packing test result", kCount * 51 * 4,
                                             WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
      // The descriptor sets no pipeline layout, so WebGPU derives one from the shader and the bind
      // group has to take its layout from the pipeline.
      qorm::gpu::BindGroupLayout layout(wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
      const std::array<WGPUBuffer, 2> bound{input.get(), output.get()};
      auto group = brisa::gpu_util::create_buffer_bind_group(device, "packing test bind group", layout.get(), bound);
      qorm::gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device, nullptr));
      {
        // The block ends the pass before the encoder is finished, which WebGPU requires.
        brisa::gpu_util::ComputePass pass(encoder.get(), "packing test pass");
        pass.set(pipeline.get(), group.get());
        // With a workgroup size of 1 this runs one invocation per splat, and id.x is the splat's
        // index.
        pass.dispatch(kCount);
      }
      qorm::gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
      const WGPUCommandBuffer raw = commands.get();
      wgpuQueueSubmit(ctx->queue.get(), 1, &raw);
      auto result = qorm::gpu::read_buffer_as<float>(*ctx, output.get(), 0, kCount * 51);
      ASSERT_TRUE(result) << what << ": " << result.error();
      for (int g = 0; g < kCount; ++g) {
        for (int i = 0; i < 45; ++i) {
          // The tolerance leaves room for the GPU rounding the norm-8 arithmetic differently. The
          // covariance values below are exact in both formats and are compared for equality.
          EXPECT_NEAR((*result)[g * 51 + i], expected_sh(sh, g, i), 1e-5f) << what << " splat " << g << " sh " << i;
        }
        for (int j = 0; j < 6; ++j) {
          EXPECT_EQ((*result)[g * 51 + 45 + j], cov_value(g, j)) << what << " splat " << g << " cov " << j;
        }
      }
    }
  }
  // Catches errors raised after the last pair's pipeline check.
  EXPECT_EQ(qorm::gpu::validation_error_count(), 0u);
}

}  // namespace
