// The GPU bridge between the application and the splat renderer: the
// device request, the per-scene GPU state (GpuRenderer), its shared lockable
// holder (RendererSlot) and the per-frame paint callback (SplatPaintCallback).
//
// Frame recording, shared by the window's paint callback and qorm-render:
//   SplatPaintCallback cb(slot, queue);
//   cb.prepare(encoder);  // the Viewer's record_compute, before the render pass
//   ... begin the render pass on the target, viewport = the scene's rectangle ...
//   cb.paint(pass);       // the indirect splat draw inside that pass
// A scene drawn by the tile path (GpuRenderer::path) is drawn instead, after
// prepare and outside any pass, straight into a storage texture:
//   cb.paint_tiles(device, encoder, target_view, placement);
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisa/scene/gaussian.h"
#include "brisa/gpu/viewer.h"
#include "gpu_renderer/camera_record.h"
#include "platform/expected.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/handles.h"

namespace qorm {

// The two ways a scene's splats are drawn: the raster pipeline (a quad per
// splat, blended back to front) or the compute tile renderer
// (brisa/tile_renderer.h, front to back with an early stop per pixel).
enum class DrawPath { Raster, Tiles };

// A scene's path and why it was taken.
struct DrawPathChoice {
  DrawPath path;
  std::string_view reason;  // e.g. "CPU adapter"
};

// The one choice between the paths, made once per scene at creation (and
// logged there): the tile renderer on a CPU adapter (a software rasteriser
// such as lavapipe, where it costs less than the raster pipeline; the
// README's Performance section has the figures) when the scene has a tile
// path (brisa::Viewer::has_tile_path), the raster pipeline otherwise.
DrawPathChoice choose_draw_path(WGPUAdapterType adapter_type, bool scene_has_tile_path);

struct GpuRenderer;

// How one frame of the slot's scene is drawn: its chosen path
// (GpuRenderer::path), or the raster path (the caller's own render pass,
// which clears the target) when there is no scene or it has no splats.
// Call with the slot locked.
DrawPath frame_draw_path(const std::optional<GpuRenderer>& renderer);

// Everything the GPU needs to draw one loaded scene.
struct GpuRenderer {
  ViewCamera camera;                             // the application's camera, copied each frame
  brisa::Viewer viewer;                          // buffers and stages
  std::uint32_t gaussian_count = 0;              // splats in the scene
  std::array<float, 2> viewport_size{1280.0f, 720.0f};  // logical units, copied each frame
  // How paint callbacks draw it: choose_draw_path for the device's adapter,
  // at creation, logged with its reason (info, "qorm::gpu_renderer"). Frames
  // the tile path cannot draw (other display modes, hit queries) take its
  // raster fallback.
  DrawPath path = DrawPath::Raster;
  // Counts the changes of the scene's selection and deleted splats made
  // through splat_edits.h, so that a cached picture of the same view is
  // drawn again after one.
  std::uint64_t edit_revision = 0;

  // Builds the Viewer over `splats` for colour targets of `format` (no
  // depth buffer) and writes a first 16:9, 1280 x 720 camera record.
  // Error: "Viewer creation failed: " and the Viewer's error text.
  // `pipelines`: the device's pipeline cache (Viewer::create).
  static Expected<GpuRenderer, std::string> create(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   WGPUTextureFormat format,
                                                   const brisa::Gaussians& splats,
                                                   const ViewCamera& camera,
                                                   std::shared_ptr<gpu::PipelineCache> pipelines = nullptr);
  // The same from splats packed before (pack_gaussians).
  static Expected<GpuRenderer, std::string> create(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   WGPUTextureFormat format,
                                                   std::span<const brisa::PackedGaussian> packed,
                                                   const ViewCamera& camera,
                                                   std::shared_ptr<gpu::PipelineCache> pipelines = nullptr);
  // The same from a filled upload buffer (no CPU copy of the records).
  static Expected<GpuRenderer, std::string> create(const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   WGPUTextureFormat format,
                                                   brisa::GaussiansUpload upload,
                                                   const ViewCamera& camera,
                                                   std::shared_ptr<gpu::PipelineCache> pipelines = nullptr);
};

class SplatLayer;  // splat_layer.h

// The loaded scene's GPU state, shared by the application and each frame's
// paint callback; empty until the first successful load. Lock `mutex` for
// every access to `renderer`.
struct RendererSlot {
  std::mutex mutex;
  std::optional<GpuRenderer> renderer;
  std::shared_ptr<SplatLayer> layer;  // the window's cached splat picture (splat_layer.h)
};

// Registered once per frame for the viewport rectangle. Holds shared
// references to the slot and the queue; each step locks the slot once.
class SplatPaintCallback {
 public:
  SplatPaintCallback(std::shared_ptr<RendererSlot> slot, std::shared_ptr<gpu::Queue> queue);

  // Before the render pass, into the frame's encoder: the camera record for
  // the stored camera and viewport size through Viewer::record_compute
  // (camera write, preprocess, sort and projection; nothing while that
  // record is unchanged). Records nothing for an empty slot or a scene of
  // zero splats.
  void prepare(WGPUCommandEncoder encoder);

  // Inside the frame's render pass (whose viewport the caller has set to the
  // scene's rectangle): Viewer::draw. Nothing for an empty slot or zero
  // splats.
  void paint(WGPURenderPassEncoder pass);

  // For a frame drawn in several submissions: the number of splats the
  // submitted compute work left to draw, read back (blocks until the GPU
  // has done that work; 0 for an empty slot) ...
  Expected<std::uint32_t, std::string> read_visible_count(const gpu::GpuContext& ctx);
  // ... and inside a render pass, the splats [first, first + count) of that
  // draw order (Viewer::draw_range).
  void paint_range(WGPURenderPassEncoder pass, std::uint32_t first, std::uint32_t count);

  // frame_draw_path of the slot's scene: whether paint_tiles or a render
  // pass with paint draws this frame.
  DrawPath draw_path() const;

  // For a scene drawn by the tile path: after prepare, outside any render
  // pass, Viewer::draw_tiles into `target` (rgba8unorm with storage binding
  // and render attachment usage, placement's size), every pixel written.
  // Returns false and records nothing for the raster path, an empty slot or
  // zero splats: the caller then draws with paint.
  bool paint_tiles(WGPUDevice device, WGPUCommandEncoder encoder, WGPUTextureView target,
                   const brisa::TilePlacement& placement);

  // For a scene on the tile path: records and submits the compute work for
  // the stored camera, then the tile binning for each of `placements` in
  // turn (bands of one target, say), and reads back how many pairs each
  // needs (blocks). Empty for other scenes.
  Expected<std::vector<std::uint64_t>, std::string> count_tile_pairs(
      const gpu::GpuContext& ctx, std::span<const brisa::TilePlacement> placements);
  // Tile lists for that many pairs from now on (TileRenderer::
  // set_pair_capacity): frames that need no more take only that memory
  // instead of the default lists'. Nothing for other scenes.
  void set_tile_pair_capacity(std::uint64_t pairs);

 private:
  std::shared_ptr<RendererSlot> slot_;
  std::shared_ptr<gpu::Queue> queue_;
};

}  // namespace qorm
