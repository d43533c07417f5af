// Scene editing in the application: the selection tools' requests carried
// out on the GPU, the panel's edit commands, and the undo steps they make.
// The CPU bit sets (MainApp::edits) and the GPU's are kept equal: a tool's
// query runs on the GPU and its result is read back into a step; a command
// changes the CPU sets and writes them to the GPU.
#pragma once
#include <string>

#include "app/edit/selection_gesture.h"
#include "app/main_app.h"

namespace qorm {

enum class EditCommand { SelectAll, SelectNone, Invert, DeleteSelected, Undo, Redo };

// Carries out one frame of a selection gesture on the shown scene. When the
// gesture finished, the resulting selection becomes one undo step. A GPU
// read-back failure sets the status to "Error: ..." and drops the step.
void run_gesture_step(MainApp& app, const GestureStep& step);

// One command of the panel or its key; nothing while no scene is shown.
void run_edit_command(MainApp& app, EditCommand command);

// Leaves the selection tool (Esc, or its button pressed again).
void leave_edit_tool(MainApp& app);

// Whether the edit commands have something to work on: a scene is shown
// and no save runs.
bool can_edit(const MainApp& app);

}  // namespace qorm
