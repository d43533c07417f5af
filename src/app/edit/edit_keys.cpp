// Edit keys from ImGui (1.86 keeps the keyboard in io.KeysDown by GLFW key
// codes).
#include "app/edit/edit_keys.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/scene/scene_save.h"

namespace qorm {

// Turns the frame's key presses into at most one edit action and carries it out. handle_edit_keys
// gathers the keys and modifiers from ImGui, edit_key_action picks the action by fixed precedence
// without touching the application, and the result goes to the edit commands, the save or the
// tool's exit. Only leaving the tool is reported back as a consumed key.
std::optional<EditKeyResult> edit_key_action(const EditKeys& keys, bool tool_on) {
  if (keys.text_input) return std::nullopt;
  if (keys.escape && tool_on) return EditKeyResult{EditKeyAction::LeaveTool};
  if (keys.delete_key && !keys.ctrl) return EditKeyResult{EditKeyAction::Command, EditCommand::DeleteSelected};
  if (!keys.ctrl) return std::nullopt;
  if (keys.z) return EditKeyResult{EditKeyAction::Command, keys.shift ? EditCommand::Redo : EditCommand::Undo};
  if (keys.y && !keys.shift) return EditKeyResult{EditKeyAction::Command, EditCommand::Redo};
  if (keys.a && !keys.shift) return EditKeyResult{EditKeyAction::Command, EditCommand::SelectAll};
  if (keys.s && !keys.shift) return EditKeyResult{EditKeyAction::SaveAs};
  return std::nullopt;
}

bool handle_edit_keys(MainApp& app) {
  const ImGuiIO& io = ImGui::GetIO();
  EditKeys keys;
  keys.text_input = io.WantTextInput;
  // Delete, Z and Y accept auto-repeat, so holding Ctrl+Z walks back through several steps; A, S
  // and Esc fire once per press.
  keys.delete_key = ImGui::IsKeyPressed(GLFW_KEY_DELETE, true);
  keys.z = ImGui::IsKeyPressed(GLFW_KEY_Z, true);
  keys.y = ImGui::IsKeyPressed(GLFW_KEY_Y, true);
  keys.a = ImGui::IsKeyPressed(GLFW_KEY_A, false);
  keys.s = ImGui::IsKeyPressed(GLFW_KEY_S, false);
  keys.escape = ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false);
  keys.ctrl = io.KeyCtrl;
  keys.shift = io.KeyShift;
  // With the mouse captured, Esc releases it first.
  const auto result = edit_key_action(keys, app.edit_tool != EditTool::None && !app.mouse_captured);
  // No match leaves Esc to the caller, as do the other actions.
  if (!result) return false;
  switch (result->action) {
    case EditKeyAction::Command: run_edit_command(app, result->command); break;
    case EditKeyAction::SaveAs: save_scene_as(app); break;
    case EditKeyAction::LeaveTool: leave_edit_tool(app); return true;
  }
  return false;
}

}  // namespace qorm
