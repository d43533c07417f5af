// Selection queries and edit bit sets on the slot's scene.
#include "gpu_renderer/splat_edits.h"

#include <mutex>

#include "gpu_renderer/camera_record.h"

namespace qorm {
namespace {

// The slot's scene when it has splats (the slot locked by the caller).
GpuRenderer* scene_with_splats(RendererSlot& slot) {
  // An empty slot and a scene of zero splats look the same to the callers: both give null, and
  // each caller turns that into its own empty result.
  if (!slot.renderer || slot.renderer->gaussian_count == 0) return nullptr;
  // Points into the slot itself, so the pointer may be used only while the caller still holds the
  // lock.
  return &*slot.renderer;
}

// CachedSplatPaint::prepare builds its key's camera with the same call, so selections are tested
// against the projection the picture is drawn with.
brisa::CameraRecord current_record(const GpuRenderer& r) {
  return camera_record(r.camera, r.viewport_size[0], r.viewport_size[1]);
}

// Calls `record` with the renderer and a fresh encoder, then submits. The lock is held throughout,
// so the scene cannot be swapped by another holder of the lock between recording and submission.
template <class Record>
void submit_selection(RendererSlot& slot, const gpu::GpuContext& ctx, const Record& record) {
  std::lock_guard lock(slot.mutex);
  GpuRenderer* r = scene_with_splats(slot);
  if (!r) return;
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(ctx.device.get(), nullptr));
  record(*r, encoder.get());
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(ctx.queue.get(), 1, &raw);
  // Raised even if no splat was hit: the result stays on the GPU and is not known here. The cost
  // is one redraw.
  ++r->edit_revision;
}

}  // namespace

void select_in_rect(RendererSlot& slot, const gpu::GpuContext& ctx, const brisa::ScreenRect& rect,
                    brisa::SelectionOp op) {
  submit_selection(slot, ctx, [&](GpuRenderer& r, WGPUCommandEncoder encoder) {
    r.viewer.record_rect_selection(ctx.queue, encoder, current_record(r), rect, op);
  });
}

void select_along_stroke(RendererSlot& slot, const gpu::GpuContext& ctx, const brisa::BrushStroke& stroke,
                         brisa::SelectionOp op) {
  submit_selection(slot, ctx, [&](GpuRenderer& r, WGPUCommandEncoder encoder) {
    r.viewer.record_brush_selection(ctx.queue, encoder, current_record(r), stroke, op);
  });
}

// No scene gives a success holding an empty optional, so callers can tell it from a failed pick.
// The lock is held while the call blocks.
Expected<std::optional<std::uint32_t>, std::string> pick_splat_at(RendererSlot& slot, const gpu::GpuContext& ctx,
                                                                  std::array<float, 2> point) {
  std::lock_guard lock(slot.mutex);
  GpuRenderer* r = scene_with_splats(slot);
  if (!r) return std::optional<std::uint32_t>{};
  return r->viewer.pick_splat(ctx, current_record(*r), point);
}

// Without a scene this succeeds with an empty vector, not with words of zeros.
Expected<std::vector<std::uint32_t>, std::string> read_selection_bits(RendererSlot& slot,
                                                                      const gpu::GpuContext& ctx) {
  std::lock_guard lock(slot.mutex);
  GpuRenderer* r = scene_with_splats(slot);
  if (!r) return std::vector<std::uint32_t>{};
  return r->viewer.read_selection(ctx);
}

Expected<std::vector<std::uint32_t>, std::string> read_deleted_bits(RendererSlot& slot, const gpu::GpuContext& ctx) {
  std::lock_guard lock(slot.mutex);
  GpuRenderer* r = scene_with_splats(slot);
  if (!r) return std::vector<std::uint32_t>{};
  return r->viewer.read_hidden(ctx);
}

void write_edit_bits(RendererSlot& slot, const gpu::GpuContext& ctx, std::span<const std::uint32_t> selected,
                     std::span<const std::uint32_t> deleted) {
  std::lock_guard lock(slot.mutex);
  GpuRenderer* r = scene_with_splats(slot);
  if (!r) return;
  const std::size_t words = r->viewer.selection_word_count();
  // Both sizes are tested before either set is written, so a mismatch never leaves one set new and
  // the other old.
  if (selected.size() != words || deleted.size() != words) return;
  r->viewer.write_selection(ctx.queue, selected);
  r->viewer.write_hidden(ctx.queue, deleted);
  // One step for both writes is enough, since the layer key only compares the revision for
  // equality.
  ++r->edit_revision;
}

}  // namespace qorm
