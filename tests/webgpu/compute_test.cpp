// Compute on the software GPU through explicit layouts, shader messages in
// the log, and errors counted (or captured by an error scope).
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "gpu_test_fixture.h"
#include "platform/webgpu/readback.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"
#include "platform/webgpu/sync.h"

namespace qorm::gpu {
namespace {

using testing::BrisaLogCapture;
using testing::GpuTest;

// Multiplies each input element by scale and adds its own index, so index 2 with input 7 and scale
// 5 gives 37. Invocations at or past count return before writing, which keeps the surplus of the
// last workgroup out of the output.
constexpr const char* kAffineShader = R"(
struct Params { scale: u32, count: u32 }
@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<storage, read> input: array<u32>;
@group(0) @binding(2) var<storage, read_write> output: array<u32>;

@compute @workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x >= params.count) { return; }
  output[id.x] = input[id.x] * params.scale + id.x;
}
)";

// Describes one buffer slot visible to the compute stage only. Zero-initialising leaves the
// sampler and texture parts unset, so the slot counts as a buffer binding.
WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = WGPUShaderStage_Compute;
  e.buffer.type = type;
  return e;
}

// Binds the buffer from offset 0 to its end. The size has to be set explicitly, because the zero
// from initialisation would ask for an empty binding.
WGPUBindGroupEntry bind(std::uint32_t binding, WGPUBuffer buffer) {
  WGPUBindGroupEntry e{};
  e.binding = binding;
  e.buffer = buffer;
  e.size = WGPU_WHOLE_SIZE;
  return e;
}

// Finishing ends the encoder's recording, so each submission needs an encoder of its own, with its
// passes already ended.
void submit(WGPUQueue queue, CommandEncoder& encoder) {
  CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  const WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(queue, 1, &raw);
}

TEST_F(GpuTest, ComputeShaderWithExplicitLayoutWritesValuesReadBack) {
  constexpr std::uint32_t kCount = 1000;  // not a multiple of the workgroup size
  std::vector<std::uint32_t> input(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) input[i] = 3 * i + 1;
  // The order follows the shader's Params struct: scale first, then count.
  const std::uint32_t params[2] = {5, kCount};
  Buffer params_buffer = create_buffer_from<std::uint32_t>(
      device(), "test params", params, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  Buffer in = create_buffer_from<std::uint32_t>(device(), "test input", input,
                                                WGPUBufferUsage_Storage);
  // Holds 1024 elements, one for each invocation of 16 workgroups of 64; the last 24 show whether
  // the shader wrote past count. CopyDst is needed by the clear before each dispatch, CopySrc for
  // copying the result out.
  Buffer out = create_buffer(device(), "test output", 4 * (kCount + 24),
                             WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst);

  // Each type must agree with the shader's declaration at that binding: uniform, read, then
  // read_write. A mismatch makes pipeline creation fail validation.
  const WGPUBindGroupLayoutEntry layout_entries[] = {
      buffer_entry(0, WGPUBufferBindingType_Uniform),
      buffer_entry(1, WGPUBufferBindingType_ReadOnlyStorage),
      buffer_entry(2, WGPUBufferBindingType_Storage)};
  WGPUBindGroupLayoutDescriptor layout_desc{};
  layout_desc.label = view("test layout");
  layout_desc.entryCount = 3;
  layout_desc.entries = layout_entries;
  BindGroupLayout layout(wgpuDeviceCreateBindGroupLayout(device(), &layout_desc));
  // The position in this array is the group number, so element 0 serves @group(0).
  const WGPUBindGroupLayout layouts[] = {layout.get()};
  WGPUPipelineLayoutDescriptor pipeline_layout_desc{};
  pipeline_layout_desc.bindGroupLayoutCount = 1;
  pipeline_layout_desc.bindGroupLayouts = layouts;
  PipelineLayout pipeline_layout(wgpuDeviceCreatePipelineLayout(device(), &pipeline_layout_desc));

  ShaderModule module = create_shader_module(device(), "affine.wgsl", kAffineShader);
  WGPUComputePipelineDescriptor pipeline_desc{};
  pipeline_desc.label = view("test pipeline");
  pipeline_desc.layout = pipeline_layout.get();
  pipeline_desc.compute.module = module.get();
  pipeline_desc.compute.entryPoint = view("main");
  ComputePipeline pipeline(wgpuDeviceCreateComputePipeline(device(), &pipeline_desc));

  // Supplies one entry for each binding in the layout. The group is made from the same layout
  // object as the pipeline, which keeps the two compatible.
  const WGPUBindGroupEntry entries[] = {bind(0, params_buffer.get()), bind(1, in.get()),
                                        bind(2, out.get())};
  WGPUBindGroupDescriptor group_desc{};
  group_desc.layout = layout.get();
  group_desc.entryCount = 3;
  group_desc.entries = entries;
  BindGroup group(wgpuDeviceCreateBindGroup(device(), &group_desc));

  // Once directly, once from indirect arguments (16 workgroups).
  const std::uint32_t indirect_args[3] = {16, 1, 1};
  Buffer indirect = create_buffer_from<std::uint32_t>(device(), "test indirect", indirect_args,
                                                      WGPUBufferUsage_Indirect);
  // Both rounds must give the same values, so the indirect arguments have to stay in step with
  // kCount.
  for (bool use_indirect : {false, true}) {
    CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
    // Without the clear, the second round could pass on values left by the first. It also zeroes
    // the 24 spare elements checked below, and it has to be recorded before the pass opens, as the
    // encoder is locked while a pass is active.
    wgpuCommandEncoderClearBuffer(encoder.get(), out.get(), 0, WGPU_WHOLE_SIZE);
    ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // The direct count rounds up: (1000 + 63) / 64 = 16 workgroups, the same as the indirect
    // arguments. Plain division would give 15 and leave indices 960 to 999 unwritten.
    if (use_indirect)
      wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass.get(), indirect.get(), 0);
    else
      wgpuComputePassEncoderDispatchWorkgroups(pass.get(), (kCount + 63) / 64, 1, 1);
    // The pass must be ended before submit() finishes the encoder, or finishing is a validation
    // error.
    wgpuComputePassEncoderEnd(pass.get());
    submit(queue(), encoder);

    auto back = read_buffer_as<std::uint32_t>(ctx(), out.get(), 0, kCount + 24);
    ASSERT_TRUE(back) << back.error();
    // The largest result is at index 999: 2998 * 5 + 999 = 15989, so nothing wraps in 32 bits.
    for (std::uint32_t i = 0; i < kCount; ++i)
      ASSERT_EQ((*back)[i], input[i] * 5 + i) << "index " << i;
    for (std::uint32_t i = kCount; i < kCount + 24; ++i) ASSERT_EQ((*back)[i], 0u);
  }
}

TEST_F(GpuTest, ValidationErrorIsLoggedAndCounted) {
  // The capture has to exist before the failing call, since it receives only what is logged while
  // it lives.
  BrisaLogCapture log;
  WGPUBufferDescriptor desc{};
  desc.label = view("invalid usage buffer");
  desc.size = 16;
  desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;  // not allowed together
  // No events are processed between this call and the checks, so the error must have been counted
  // and logged by the time the call returns.
  Buffer buffer(wgpuDeviceCreateBuffer(device(), &desc));
  EXPECT_GE(validation_error_count(), 1u);
  EXPECT_NE(log.text().find("WebGPU validation error"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("invalid usage buffer"), std::string::npos) << log.text();
  // The fixture's TearDown expects a count of zero, so a test that provokes an error on purpose
  // has to reset it.
  reset_validation_error_count();
  EXPECT_EQ(validation_error_count(), 0u);
}

TEST_F(GpuTest, ShaderCompilationErrorIsLoggedWithLineAndColumn) {
  BrisaLogCapture log;
  // The literal 1.5 cannot become a u32. It starts at column 16 of the second line, counting from
  // 1, which gives the 2:16 expected in the log.
  ShaderModule module = create_shader_module(device(), "broken.wgsl",
                                             "fn f() -> u32 {\n  let x: u32 = 1.5;\n  return x;\n}\n");
  EXPECT_TRUE(module);  // an error module; using it would be reported
  EXPECT_GE(validation_error_count(), 1u);
  EXPECT_NE(log.text().find("broken.wgsl:2:16: "), std::string::npos) << log.text();
  reset_validation_error_count();
}

TEST_F(GpuTest, ErrorScopeCapturesAnErrorInsteadOfTheLog) {
  // The scope must be open before the failing call; an error raised outside it would go to the log
  // and the counter.
  wgpuDevicePushErrorScope(device(), WGPUErrorFilter_Validation);
  WGPUBufferDescriptor desc{};
  desc.size = 16;
  desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite;  // not allowed together
  Buffer buffer(wgpuDeviceCreateBuffer(device(), &desc));
  // The callback fills this through a pointer, and the fields are read only once done is true.
  struct Result {
    std::atomic<bool> done{false};
    WGPUPopErrorScopeStatus status{};
    WGPUErrorType type{};
    std::string message;
  } result;
  WGPUPopErrorScopeCallbackInfo info{};
  // In this mode the callback runs while the instance's events are processed, so the wait below is
  // what lets it fire.
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  // A C callback cannot capture, so the result travels through userdata1. The message is copied
  // because its view is valid only during the call, and done is stored last so that a reader who
  // sees it also sees the other fields.
  info.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                     void* user, void*) {
    auto* r = static_cast<Result*>(user);
    r->status = status;
    r->type = type;
    r->message = to_string(message);
    r->done.store(true);
  };
  info.userdata1 = &result;
  wgpuDevicePopErrorScope(device(), info);
  ASSERT_TRUE(process_events_until(ctx().instance.get(), result.done));
  EXPECT_EQ(result.status, WGPUPopErrorScopeStatus_Success);
  EXPECT_EQ(result.type, WGPUErrorType_Validation);
  EXPECT_FALSE(result.message.empty());
  EXPECT_EQ(validation_error_count(), 0u);  // captured, not uncaptured
}

}  // namespace
}  // namespace qorm::gpu
