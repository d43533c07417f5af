// Mouse gestures of the selection tools.
#include "app/edit/selection_gesture.h"

#include <algorithm>
#include <cmath>

namespace qorm {

// Turns per-frame mouse input into selection requests through a small state machine. A press
// starts a gesture and fixes its mode and start point, held frames move its last point, and the
// release ends it. The brush emits requests along the way, whereas the rectangle and the click
// wait for the release. The caller has to run requests in order, because a replacing stroke sets
// with its first piece and adds with the rest.
SelectMode select_mode(bool shift, bool ctrl) {
  if (ctrl) return SelectMode::Remove;
  return shift ? SelectMode::Add : SelectMode::Replace;
}

namespace {

SelectOp first_op(SelectMode mode) {
  switch (mode) {
    case SelectMode::Add: return SelectOp::Add;
    case SelectMode::Remove: return SelectOp::Remove;
    case SelectMode::Replace: break;
  }
  return SelectOp::Set;
}

// The op of the later pieces of a brush stroke: a replacing stroke adds to
// what its first piece selected.
SelectOp later_op(SelectMode mode) { return mode == SelectMode::Remove ? SelectOp::Remove : SelectOp::Add; }

// Sorts the corners per axis: a drag from (50, 20) to (10, 80) gives min (10, 20) and max (50,
// 80).
RectShape box(ViewportPoint a, ViewportPoint b) {
  return {{std::min(a[0], b[0]), std::min(a[1], b[1])}, {std::max(a[0], b[0]), std::max(a[1], b[1])}};
}

}  // namespace

std::optional<RectShape> SelectionGesture::dragged_rect() const {
  if (!active_ || tool_ != EditTool::Rect) return std::nullopt;
  return box(start_, last_);
}

GestureStep SelectionGesture::step(EditTool tool, const GestureInput& input, float brush_radius) {
  GestureStep out;
  // The dropped gesture yields no finished step, but a press in this same frame can already start
  // one with the new tool.
  if (tool != tool_) {
    active_ = false;
    tool_ = tool;
  }
  if (tool == EditTool::None) return out;

  if (!active_) {
    if (!input.pressed || !input.pointer) return out;
    active_ = true;
    mode_ = select_mode(input.shift, input.ctrl);
    start_ = last_ = *input.pointer;
    if (tool == EditTool::Brush)
      out.requests.push_back({StrokeShape{start_, start_, brush_radius}, first_op(mode_)});
    if (input.down) return out;
    // Pressed and released within one frame: the gesture ends here too.
  } else if (input.pointer) {
    // When the pointer is unknown this is skipped, so a release then uses the last known position.
    const ViewportPoint previous = last_;
    last_ = *input.pointer;
    if (tool == EditTool::Brush && last_ != previous)
      out.requests.push_back({StrokeShape{previous, last_, brush_radius}, later_op(mode_)});
  }
  if (input.down) return out;

  // The release.
  active_ = false;
  out.finished = true;
  if (tool == EditTool::Rect) {
    out.requests.push_back({box(start_, last_), first_op(mode_)});
  } else if (tool == EditTool::Click) {
    // Only the end points count: from (100, 100), a release at (104, 97) is a click, one at (105,
    // 100) is not. The gesture finishes either way, possibly without a request.
    if (std::abs(last_[0] - start_[0]) <= kClickSlop && std::abs(last_[1] - start_[1]) <= kClickSlop)
      out.requests.push_back({PointShape{start_}, first_op(mode_)});
  }
  return out;
}

}  // namespace qorm
