// Selection requests and edit commands, with their undo steps.
#include "app/edit/scene_edit.h"

#include <utility>

#include "app/scene/scene_save.h"
#include "gpu_renderer/splat_edits.h"
#include "platform/log.h"

namespace qorm {
namespace {

// Keeps the CPU edit history and the GPU's selection in step. Rectangle and stroke requests run on
// the GPU first, and the finished gesture reads the bits back into one undo step; clicks and
// commands change the history first and then write it to the GPU. In between, gpu_selection_ahead
// marks that the GPU holds pieces the history has not recorded, so leaving the tool can restore
// the recorded state.
brisa::SelectionOp gpu_op(SelectOp op) {
  switch (op) {
    case SelectOp::Add: return brisa::SelectionOp::Add;
    case SelectOp::Remove: return brisa::SelectionOp::Remove;
    case SelectOp::Set: break;
  }
  return brisa::SelectionOp::Set;
}

// The selection after a click on `picked` (none: empty background).
SplatBits clicked_selection(const EditHistory& edits, std::optional<std::uint32_t> picked, SelectOp op) {
  // Set starts from an empty selection, so a click on the background clears it, while Add and
  // Remove on the background leave it as it was.
  SplatBits bits = op == SelectOp::Set ? SplatBits(edits.word_count(), 0) : edits.current().selected;
  if (picked && *picked < edits.splat_count()) {
    // Splat 70 is bit 6 of word 2.
    const std::uint32_t bit = 1u << (*picked % 32);
    if (op == SelectOp::Remove)
      bits[*picked / 32] &= ~bit;
    else
      bits[*picked / 32] |= bit;
  }
  return bits;
}

void write_current(MainApp& app) {
  if (!app.renderer || !app.gpu_context) return;
  write_edit_bits(*app.renderer, *app.gpu_context, app.edits.current().selected, app.edits.current().deleted);
}

}  // namespace

// Running saves block editing, so the edit state cannot change through these functions while a
// save job exists.
bool can_edit(const MainApp& app) {
  return scene_loaded(app) && !app.save_job && app.renderer && app.gpu_context && app.edits.splat_count() > 0;
}

void run_gesture_step(MainApp& app, const GestureStep& step) {
  if (!can_edit(app)) return;
  RendererSlot& slot = *app.renderer;
  const gpu::GpuContext& ctx = *app.gpu_context;
  for (const SelectionRequest& request : step.requests) {
    if (const auto* rect = std::get_if<RectShape>(&request.shape)) {
      select_in_rect(slot, ctx, brisa::ScreenRect{rect->min, rect->max}, gpu_op(request.op));
      app.gpu_selection_ahead = true;
    } else if (const auto* stroke = std::get_if<StrokeShape>(&request.shape)) {
      select_along_stroke(slot, ctx, brisa::BrushStroke{stroke->from, stroke->to, stroke->radius},
                          gpu_op(request.op));
      app.gpu_selection_ahead = true;
    } else if (const auto* point = std::get_if<PointShape>(&request.shape)) {
      auto picked = pick_splat_at(slot, ctx, point->at);
      if (!picked) {
        app.status = Status::error("Error: " + picked.error());
        continue;
      }
      // The history takes the click first, since it drops deleted splats; writing its state
      // afterwards gives the GPU the same filtered bits.
      app.edits.set_selection(clicked_selection(app.edits, *picked, request.op));
      write_current(app);
    }
  }
  // A stroke's last frame may bring no piece: its earlier pieces still make
  // the step.
  if (!step.finished || !app.gpu_selection_ahead) return;
  // Cleared before the read-back, because both outcomes below rewrite the GPU from the history and
  // leave nothing ahead.
  app.gpu_selection_ahead = false;
  auto bits = read_selection_bits(slot, ctx);
  if (!bits) {
    app.status = Status::error("Error: " + bits.error());
    write_current(app);  // back to the last step's selection
    return;
  }
  app.edits.set_selection(std::move(*bits));
  // The GPU selects splats in the view only; the step's bits are the truth
  // from here on (deleted ones stay unselected).
  write_current(app);
}

// Indexed by the value of EditCommand, so the order must match the enum's declaration.
constexpr const char* kCommandNames[] = {"select all", "select none", "invert", "delete selected", "undo", "redo"};

void run_edit_command(MainApp& app, EditCommand command) {
  log::get("qorm::edit")->debug("{}{}", kCommandNames[static_cast<int>(command)],
                                !can_edit(app) ? " (nothing to edit)" : app.gesture.active() ? " (during a gesture)" : "");
  // A command in the middle of a gesture would record a step from the history while the GPU may
  // already hold part of a stroke.
  if (!can_edit(app) || app.gesture.active()) return;
  bool changed = false;
  switch (command) {
    case EditCommand::SelectAll: changed = app.edits.select_all(); break;
    case EditCommand::SelectNone: changed = app.edits.select_none(); break;
    case EditCommand::Invert: changed = app.edits.invert(); break;
    case EditCommand::DeleteSelected: changed = app.edits.delete_selected(); break;
    case EditCommand::Undo: changed = app.edits.undo(); break;
    case EditCommand::Redo: changed = app.edits.redo(); break;
  }
  // An edit that changed nothing made no step, and the GPU needs no write.
  if (changed) write_current(app);
  log::get("qorm::edit")->debug("{} selected, {} of {} kept", app.edits.selected_count(), app.edits.kept_count(),
                                app.edits.splat_count());
}

void leave_edit_tool(MainApp& app) {
  // A brush stroke cut short has changed the GPU's selection already.
  if (app.gpu_selection_ahead) write_current(app);
  // Left set, the flag would make the next finished gesture read back the GPU even if it had
  // selected nothing there.
  app.gpu_selection_ahead = false;
  app.gesture.cancel();
  app.edit_tool = EditTool::None;
}

}  // namespace qorm
