// The selection tools' mouse gestures, turned into selection requests. Pure
// rules over plain input, so they run in tests without a window; the
// viewport feeds them and carries the requests out on the GPU.
//
//   rectangle: press, drag, release -> one Rect over the dragged box
//   brush:     press, drag, release -> a Stroke per frame along the path
//              (the first one a point), the stroke ends at the release
//   click:     press and release within kClickSlop -> one Point
// The mode comes from the modifiers at the press: Ctrl removes, Shift adds,
// neither replaces the selection. A brush stroke that replaces clears the
// selection with its first piece and adds with the rest.
#pragma once
#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace qorm {

enum class EditTool { None, Rect, Brush, Click };

// How a gesture combines with the selection.
enum class SelectMode { Replace, Add, Remove };

// How one request combines with the selection at the time it runs.
enum class SelectOp { Set, Add, Remove };

SelectMode select_mode(bool shift, bool ctrl);

// Viewport coordinates: origin at the viewport's top-left corner, y down,
// in the window's points (the units of the renderer's camera record).
using ViewportPoint = std::array<float, 2>;

struct RectShape {
  ViewportPoint min, max;  // min <= max in both axes
  bool operator==(const RectShape&) const = default;
};
struct StrokeShape {
  ViewportPoint from, to;
  float radius = 0;
  bool operator==(const StrokeShape&) const = default;
};
struct PointShape {
  ViewportPoint at;
  bool operator==(const PointShape&) const = default;
};
using SelectionShape = std::variant<RectShape, StrokeShape, PointShape>;

struct SelectionRequest {
  SelectionShape shape;
  SelectOp op = SelectOp::Set;
  bool operator==(const SelectionRequest&) const = default;
};

// One frame of the left button over the viewport.
struct GestureInput {
  std::optional<ViewportPoint> pointer;  // none when the pointer is unknown
  bool pressed = false;                  // the button went down over the viewport this frame
  bool down = false;                     // the button is held
  bool shift = false, ctrl = false;
};

// What a frame of a gesture asks for: requests to run in order, and whether
// the gesture ended this frame (then its requests form one undo step).
struct GestureStep {
  std::vector<SelectionRequest> requests;
  bool finished = false;
};

// A press and release closer than this (points, each axis) is a click.
inline constexpr float kClickSlop = 4.0f;

class SelectionGesture {
 public:
  // One frame with `tool` (which the caller keeps fixed during a gesture;
  // a change of tool drops a gesture in progress). `brush_radius`: points.
  GestureStep step(EditTool tool, const GestureInput& input, float brush_radius);

  // Drops a gesture in progress (Esc, a tool change, a new scene).
  void cancel() { active_ = false; }

  bool active() const { return active_; }
  // The dragged box of a rectangle gesture in progress.
  std::optional<RectShape> dragged_rect() const;

 private:
  EditTool tool_ = EditTool::None;
  bool active_ = false;
  SelectMode mode_ = SelectMode::Replace;
  ViewportPoint start_{0, 0};
  ViewportPoint last_{0, 0};
};

}  // namespace qorm
