// The selection tools' gestures as frame sequences, and the edit keys.
#include <gtest/gtest.h>

#include "app/edit/edit_keys.h"
#include "app/edit/selection_gesture.h"

namespace qorm {
namespace {

// Drives one SelectionGesture through hand-made frames, one step call per frame, and checks the
// requests and the finished flag each call returns; a table of key states then goes through
// edit_key_action. The gesture carries its state from one step to the next, so the calls within a
// test must stay in order. A press is a frame with pressed set, a drag has only down set, and a
// release has neither.
GestureInput frame(float x, float y, bool pressed, bool down, bool shift = false, bool ctrl = false) {
  return {ViewportPoint{x, y}, pressed, down, shift, ctrl};
}

TEST(SelectionGesture, RectangleDragGivesOneBoxAtTheRelease) {
  struct Case {
    bool shift, ctrl;
    SelectOp op;
  };
  // Ctrl wins over Shift: with both held the box removes.
  for (const Case c : {Case{false, false, SelectOp::Set}, Case{true, false, SelectOp::Add},
                       Case{false, true, SelectOp::Remove}, Case{true, true, SelectOp::Remove}}) {
    SelectionGesture g;
    EXPECT_TRUE(g.step(EditTool::Rect, frame(50, 40, true, true, c.shift, c.ctrl), 10).requests.empty());
    // The modifiers are left out from here on, so the operation at the end can only come from the
    // press frame.
    EXPECT_TRUE(g.step(EditTool::Rect, frame(20, 90, false, true), 10).requests.empty());
    ASSERT_TRUE(g.dragged_rect());
    // The corners are sorted per axis: pressed at (50, 40) and now at (20, 90), the minimum is
    // (20, 40).
    EXPECT_EQ(g.dragged_rect()->min, (ViewportPoint{20, 40}));
    const GestureStep end = g.step(EditTool::Rect, frame(10, 95, false, false), 10);
    EXPECT_TRUE(end.finished);
    ASSERT_EQ(end.requests.size(), 1u);
    // The release frame's own position still moves the corner, so x spans 10 to 50 and y spans 40
    // to 95.
    EXPECT_EQ(end.requests[0], (SelectionRequest{RectShape{{10, 40}, {50, 95}}, c.op}))
        << "modifiers count at the press only";
    EXPECT_FALSE(g.active());
  }
}

TEST(SelectionGesture, BrushStrokeClearsWithItsFirstPieceThenAdds) {
  SelectionGesture g;
  GestureStep s = g.step(EditTool::Brush, frame(5, 5, true, true), 8);
  ASSERT_EQ(s.requests.size(), 1u);
  // The press alone gives a piece of zero length, so a tap without movement still selects.
  EXPECT_EQ(s.requests[0], (SelectionRequest{StrokeShape{{5, 5}, {5, 5}, 8}, SelectOp::Set}));
  s = g.step(EditTool::Brush, frame(5, 5, false, true), 8);
  EXPECT_TRUE(s.requests.empty()) << "no piece while the pointer rests";
  s = g.step(EditTool::Brush, frame(15, 5, false, true), 8);
  ASSERT_EQ(s.requests.size(), 1u);
  // Each piece starts where the last one ended, and it must add, since another Set would drop what
  // the first piece selected.
  EXPECT_EQ(s.requests[0], (SelectionRequest{StrokeShape{{5, 5}, {15, 5}, 8}, SelectOp::Add}));
  EXPECT_FALSE(s.finished);
  s = g.step(EditTool::Brush, frame(15, 5, false, false), 8);
  EXPECT_TRUE(s.finished);

  // With Ctrl every piece removes.
  s = g.step(EditTool::Brush, frame(0, 0, true, true, false, true), 8);
  EXPECT_EQ(s.requests.at(0).op, SelectOp::Remove);
  // Ctrl is already up in this frame; the stroke keeps the operation chosen at its press.
  s = g.step(EditTool::Brush, frame(3, 0, false, true), 8);
  EXPECT_EQ(s.requests.at(0).op, SelectOp::Remove);
}

TEST(SelectionGesture, ClickIsAPressAndReleaseInPlace) {
  SelectionGesture g;
  // Pressed and released within one frame.
  GestureStep s = g.step(EditTool::Click, frame(30, 30, true, false, true), 8);
  EXPECT_TRUE(s.finished);
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0], (SelectionRequest{PointShape{{30, 30}}, SelectOp::Add}));
  // A drag is no click.
  g.step(EditTool::Click, frame(30, 30, true, true), 8);
  // One unit past kClickSlop turns the press into a drag, which ends as finished but without a
  // request.
  g.step(EditTool::Click, frame(30 + kClickSlop + 1, 30, false, true), 8);
  s = g.step(EditTool::Click, frame(30 + kClickSlop + 1, 30, false, false), 8);
  EXPECT_TRUE(s.finished);
  EXPECT_TRUE(s.requests.empty());
}

TEST(SelectionGesture, NothingWithoutAToolOrAPressAndAToolChangeDropsTheGesture) {
  SelectionGesture g;
  EXPECT_TRUE(g.step(EditTool::None, frame(1, 1, true, true), 8).requests.empty());
  EXPECT_TRUE(g.step(EditTool::Rect, frame(1, 1, false, true), 8).requests.empty()) << "held from elsewhere";
  EXPECT_FALSE(g.active());
  g.step(EditTool::Rect, frame(1, 1, true, true), 8);
  EXPECT_TRUE(g.active());
  // Unlike the drag that is no click, a gesture dropped by a tool change does not report finished.
  const GestureStep s = g.step(EditTool::Click, frame(1, 1, false, false), 8);
  EXPECT_TRUE(s.requests.empty());
  EXPECT_FALSE(s.finished);
}

TEST(EditKeys, KeysAndTheirActions) {
  struct Case {
    EditKeys keys;
    bool tool_on;
    std::optional<EditKeyAction> action;
    // Compared only when the action is Command; the other rows leave it at its zero value.
    EditCommand command;
  };
  const Case cases[] = {
      {{.delete_key = true}, false, EditKeyAction::Command, EditCommand::DeleteSelected},
      {{.z = true, .ctrl = true}, false, EditKeyAction::Command, EditCommand::Undo},
      {{.z = true, .ctrl = true, .shift = true}, false, EditKeyAction::Command, EditCommand::Redo},
      {{.y = true, .ctrl = true}, false, EditKeyAction::Command, EditCommand::Redo},
      {{.a = true, .ctrl = true}, false, EditKeyAction::Command, EditCommand::SelectAll},
      {{.s = true, .ctrl = true}, false, EditKeyAction::SaveAs, {}},
      {{.escape = true}, true, EditKeyAction::LeaveTool, {}},
      {{.escape = true}, false, std::nullopt, {}},
      {{.z = true}, false, std::nullopt, {}},
      {{.a = true}, false, std::nullopt, {}},
      {{.z = true, .ctrl = true, .text_input = true}, false, std::nullopt, {}},
      {{.delete_key = true, .text_input = true}, false, std::nullopt, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto got = edit_key_action(c.keys, c.tool_on);
    // Stops at the first mismatch, so both optionals hold a value wherever they are dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.action.has_value()) << "case " << i;
    if (!got) continue;
    EXPECT_EQ(got->action, *c.action) << "case " << i;
    if (got->action == EditKeyAction::Command) EXPECT_EQ(got->command, c.command) << "case " << i;
  }
}

}  // namespace
}  // namespace qorm
