// The GPU bridge between the application and the splat renderer: the
// device request, the per-scene GPU state (GpuRenderer), its shared lockable
// holder (RendererSlot) and the per-frame paint callback (SplatPaintCallback).
//
// Frame recording, shared by the window's paint callback and qorm-render:
//   SplatPaintCallback cb(slot, queue);
//   cb.prepare(encoder);  // camera write + preprocess and sort passes, before the render pass
//   ... begin the render pass on the target, viewport = the scene's rectangle ...
//   cb.paint(pass);       // the indirect splat draw inside that pass
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "app/camera/camera_state.h"
#include "brisa/gaussian.h"
#include "brisa/viewer.h"
#include "gpu_renderer/camera_record.h"
#include "platform/expected.h"
#include "platform/webgpu/device_request.h"
#include "platform/webgpu/handles.h"

namespace qorm {

// The device request handed to the window's application frame for the
// chosen adapter: label "qorm device", no features, the adapter's limits
// with the pipeline's wishes raised within what the adapter offers.
gpu::DeviceRequest device_descriptor(const WGPULimits& adapter_limits);

// Everything the GPU needs to draw one loaded scene.
struct GpuRenderer {
  CameraState camera;                            // the application camera, copied each frame
  brisa::Viewer viewer;                          // buffers and stages
  std::uint32_t gaussian_count = 0;              // splats in the scene
  std::array<float, 2> viewport_size{1280.0f, 720.0f};  // logical units, copied each frame

  // Builds the Viewer over `splats` for colour targets of `format` (no
  // depth buffer) and writes a first 16:9, 1280 x 720 camera record.
  // Error: "Viewer creation failed: " and the Viewer's error text.
  static Expected<GpuRenderer, std::string> create(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   WGPUTextureFormat format,
                                                   const brisa::Gaussians& splats,
                                                   const CameraState& camera);
  // The same from splats packed before (pack_gaussians).
  static Expected<GpuRenderer, std::string> create(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   WGPUTextureFormat format,
                                                   std::span<const brisa::PackedGaussian> packed,
                                                   const CameraState& camera);
  // The same from a filled upload buffer (no CPU copy of the records).
  static Expected<GpuRenderer, std::string> create(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   WGPUTextureFormat format,
                                                   brisa::GaussiansUpload upload,
                                                   const CameraState& camera);
};

// The loaded scene's GPU state, shared by the application and each frame's
// paint callback; empty until the first successful load. Lock `mutex` for
// every access to `renderer`.
struct RendererSlot {
  std::mutex mutex;
  std::optional<GpuRenderer> renderer;
};

// Registered once per frame for the viewport rectangle. Holds shared
// references to the slot and the queue; each step locks the slot once.
class SplatPaintCallback {
 public:
  SplatPaintCallback(std::shared_ptr<RendererSlot> slot, std::shared_ptr<gpu::Queue> queue);

  // Before the render pass, into the frame's encoder: writes the camera
  // record for the stored viewport size through the queue, then records
  // the preprocess and sort passes. Records nothing for an empty slot or a
  // scene of zero splats.
  void prepare(WGPUCommandEncoder encoder);

  // Inside the frame's render pass (whose viewport the caller has set to the
  // scene's rectangle): the splat pipeline, its bind group and the indirect
  // draw. Nothing for an empty slot or zero splats.
  void paint(WGPURenderPassEncoder pass);

 private:
  std::shared_ptr<RendererSlot> slot_;
  std::shared_ptr<gpu::Queue> queue_;
};

}  // namespace qorm
