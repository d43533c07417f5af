// Test fixture for the splat stages on the headless device (lavapipe): a GPU
// context per test, submission and waiting, reading and writing buffers that
// only have STORAGE usage (through a small copy kernel), and an offscreen
// RGBA8Unorm render of a Viewer. Every test ends with no WebGPU error logged.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "brisa/gpu/camera_record.h"
#include "brisa/gpu/viewer.h"
#include "platform/webgpu/context.h"

namespace brisa::testing {

// The viewport background the application clears to: RGB (13, 13, 20), opaque.
inline constexpr std::array<std::uint8_t, 4> kBackground{13, 13, 20, 255};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Perspective projection, right-handed, looking down -Z, depth 0 at `near`
// and 1 at `far`; column-major.
std::array<float, 16> perspective(float fov_y, float aspect, float near, float far);
std::array<float, 16> identity_matrix();

// A camera record for a viewport of width x height.
CameraRecord make_camera(const std::array<float, 16>& view, float fov_y, std::uint32_t width,
                         std::uint32_t height, float near = 0.1f, float far = 100.0f);

class GpuFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  WGPUDevice device() const { return ctx_->device.get(); }
  WGPUQueue queue() const { return ctx_->queue.get(); }
  const qorm::gpu::GpuContext& ctx() const { return *ctx_; }

  qorm::gpu::CommandEncoder encoder() const;
  // Finishes, submits and waits until the GPU is idle.
  void submit(qorm::gpu::CommandEncoder encoder) const;

  qorm::gpu::Buffer buffer(std::uint64_t size, WGPUBufferUsage usage, std::span<const std::uint8_t> bytes = {}) const;
  template <class T>
  qorm::gpu::Buffer buffer_of(std::span<const T> values, WGPUBufferUsage usage) const {
    return buffer(values.size_bytes(), usage, {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()});
  }
  void write(WGPUBuffer buffer, const void* data, std::size_t size) const;

  // The first `count` 32-bit words of a buffer with STORAGE usage.
  std::vector<std::uint32_t> read_words(WGPUBuffer storage_buffer, std::uint64_t count) const;
  // Overwrites the first words of a buffer with STORAGE usage.
  void write_words(WGPUBuffer storage_buffer, std::span<const std::uint32_t> words) const;

  qorm::Expected<Viewer, ViewerError> create_viewer(const Gaussians& gaussians) const;

  // One frame as the application records it: camera upload, preprocess and
  // sort of `viewer`'s splats, then the indirect draw in a render pass that
  // clears a width x height RGBA8Unorm target to the background.
  // One frame through the viewer's frame API. `recompute`: invalidate first,
  // so the compute work runs even for the last frame's camera.
  Image render(Viewer& viewer, const CameraRecord& camera, bool recompute = true) const;

  std::unique_ptr<qorm::gpu::GpuContext> ctx_;

 private:
  void copy_words(WGPUBuffer from, WGPUBuffer to, std::uint64_t count) const;
  mutable qorm::gpu::ComputePipeline copy_pipeline_;
};

}  // namespace brisa::testing
