// Edit section layout.
#include "app/ui/edit_section.h"

#include <fmt/format.h>
#include <imgui.h>

#include "app/edit/scene_edit.h"
#include "app/scene/scene_name.h"
#include "app/scene/scene_save.h"
#include "app/ui/layout_probe.h"
#include "app/ui/ui_widgets.h"

namespace qorm {
namespace {

// Three buttons in a row, `count` of them sharing the available width.
float row_button_width(int count) {
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  return (ImGui::GetContentRegionAvail().x - gap * static_cast<float>(count - 1)) / static_cast<float>(count);
}

// A tool's button: drawn pressed while its tool is on; a second press
// leaves the tool.
void tool_button(MainApp& app, EditTool tool, const UiText& label, const char* id, float width) {
  const bool on = app.edit_tool == tool;
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const std::string text = label.str() + "##" + id;
  if (ImGui::Button(text.c_str(), ImVec2(width, 0.0f))) {
    if (on) {
      leave_edit_tool(app);
    } else {
      leave_edit_tool(app);
      app.edit_tool = tool;
    }
  }
  if (on) ImGui::PopStyleColor();
  ui::note_item(id);
}

void command_button(MainApp& app, EditCommand command, const UiText& label, const char* id, float width,
                    bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const std::string text = label.str() + "##" + id;
  if (ImGui::Button(text.c_str(), ImVec2(width, 0.0f))) run_edit_command(app, command);
  ImGui::EndDisabled();
  ui::note_item(id);
}

}  // namespace

std::string edit_counts_text(const EditHistory& edits, const TextTable& table) {
  return fmt::format(fmt::runtime(extra_texts(table).edit_counts.view()), edits.selected_count(),
                     edits.kept_count(), edits.splat_count());
}

void draw_edit_section(MainApp& app, const TextTable& table) {
  const ExtraTexts& texts = extra_texts(table);
  const bool editable = can_edit(app);
  ui::heading(texts.edit_heading);
  ui::note_item("heading.edit");
  ui::space(4);

  ImGui::BeginDisabled(!editable);
  float width = row_button_width(3);
  tool_button(app, EditTool::Rect, texts.tool_rect, "edit.rect", width);
  ImGui::SameLine();
  tool_button(app, EditTool::Brush, texts.tool_brush, "edit.brush", width);
  ImGui::SameLine();
  tool_button(app, EditTool::Click, texts.tool_click, "edit.click", width);
  if (app.edit_tool == EditTool::Brush) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.5f);
    ImGui::SliderFloat(("##" + texts.brush_radius.str()).c_str(), &app.brush_radius, 2.0f, 200.0f, "%.0f");
    ui::note_item("edit.brush_radius");
    ImGui::SameLine();
    ImGui::TextUnformatted(texts.brush_radius.c_str());
  }
  ui::small_label(colors::kGrey, texts.tool_help);
  ImGui::EndDisabled();

  ui::space(4);
  width = row_button_width(3);
  command_button(app, EditCommand::SelectAll, texts.select_all, "edit.all", width, editable);
  ImGui::SameLine();
  command_button(app, EditCommand::SelectNone, texts.select_none, "edit.none", width,
                 editable && app.edits.selected_count() > 0);
  ImGui::SameLine();
  command_button(app, EditCommand::Invert, texts.invert, "edit.invert", width, editable);
  width = row_button_width(3);
  command_button(app, EditCommand::DeleteSelected, texts.delete_selected, "edit.delete", width,
                 editable && app.edits.selected_count() > 0);
  ImGui::SameLine();
  command_button(app, EditCommand::Undo, texts.undo, "edit.undo", width, editable && app.edits.can_undo());
  ImGui::SameLine();
  command_button(app, EditCommand::Redo, texts.redo, "edit.redo", width, editable && app.edits.can_redo());

  ui::space(4);
  ImGui::BeginDisabled(!editable);
  if (ImGui::Button((texts.save_as.str() + "##edit.save_as").c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 0.0f)))
    save_scene_as(app);
  ImGui::EndDisabled();
  ui::note_item("edit.save_as");
  const std::string counts = scene_loaded(app) ? edit_counts_text(app.edits, table) : std::string();
  ImGui::TextUnformatted(counts.c_str());
  ui::note_item("edit.counts");
}

bool draw_save_progress_section(MainApp& app, const TextTable& table) {
  if (!app.save_job) return false;
  if (ui::progress_box(extra_texts(table).saving.str() + scene_file_name(app.save_job->target),
                       app.save_job->progress->fraction(), extra_texts(table).cancel, "scene_save.cancel"))
    cancel_scene_save(app);
  return true;
}

}  // namespace qorm
