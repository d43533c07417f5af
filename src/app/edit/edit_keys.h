// The edit keys: Delete, Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, Ctrl+A, Ctrl+S,
// and Esc while a selection tool is on. They count only while no text field
// has the keyboard.
#pragma once
#include <optional>

#include "app/edit/scene_edit.h"
#include "app/main_app.h"

namespace qorm {

// Key-down events of one frame (auto-repeat counts) and the modifiers held.
struct EditKeys {
  bool delete_key = false, z = false, y = false, a = false, s = false, escape = false;
  bool ctrl = false, shift = false;
  bool text_input = false;  // a text field has the keyboard: nothing counts
};

enum class EditKeyAction { Command, SaveAs, LeaveTool };

struct EditKeyResult {
  EditKeyAction action;
  EditCommand command = EditCommand::SelectAll;  // for Command
};

// What the frame's keys ask for (the first match of the list above), given
// whether a selection tool is on.
std::optional<EditKeyResult> edit_key_action(const EditKeys& keys, bool tool_on);

// Reads the keys from ImGui and carries out their action. Returns true when
// Esc was taken to leave the tool (the navigation must not see it).
bool handle_edit_keys(MainApp& app);

}  // namespace qorm
