// The GPU half of scene editing: selection queries on the slot's scene, seen
// through the camera and viewport it was last given (the viewport's per-frame
// hand-over), and the selection and deleted bit sets written to and read
// from its Viewer. Every call locks the slot once; an empty slot or a scene
// of zero splats does nothing and reads back nothing. Calls that change what
// the scene shows bump GpuRenderer::edit_revision, so the window's cached
// picture is drawn again.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "brisa/gpu/viewer.h"
#include "gpu_renderer/gpu_renderer.h"
#include "platform/expected.h"
#include "platform/webgpu/context.h"

namespace qorm {

// Combines the splats whose centres lie in `rect` (viewport coordinates of
// the slot's camera record: origin top-left, y down), or within the stroke's
// radius of its segment, with the selection by `op`; submitted at once.
void select_in_rect(RendererSlot& slot, const gpu::GpuContext& ctx, const brisa::ScreenRect& rect,
                    brisa::SelectionOp op);
void select_along_stroke(RendererSlot& slot, const gpu::GpuContext& ctx, const brisa::BrushStroke& stroke,
                         brisa::SelectionOp op);

// The splat drawn at `point` (Viewer::pick_splat); blocks.
Expected<std::optional<std::uint32_t>, std::string> pick_splat_at(RendererSlot& slot, const gpu::GpuContext& ctx,
                                                                  std::array<float, 2> point);

// The selection words as the GPU holds them; blocks.
Expected<std::vector<std::uint32_t>, std::string> read_selection_bits(RendererSlot& slot,
                                                                      const gpu::GpuContext& ctx);
// The deleted (hidden) splats' words as the GPU holds them; blocks.
Expected<std::vector<std::uint32_t>, std::string> read_deleted_bits(RendererSlot& slot, const gpu::GpuContext& ctx);

// Replaces both sets (each of Viewer::selection_word_count words; other
// sizes are ignored).
void write_edit_bits(RendererSlot& slot, const gpu::GpuContext& ctx, std::span<const std::uint32_t> selected,
                     std::span<const std::uint32_t> deleted);

}  // namespace qorm
