// Side panel layout.
#include "app/ui/side_panel.h"

#include <algorithm>

#include "app/ui/edit_section.h"
#include "app/ui/layout_probe.h"
#include "app/ui/load_progress_section.h"
#include "app/ui/navigation_section.h"
#include "app/ui/panel_window.h"
#include "app/ui/path_section.h"
#include "app/ui/preview_section.h"
#include "app/ui/shot_section.h"
#include "app/ui/sharp_section.h"
#include "app/ui/status_line.h"
#include "app/ui/ui_widgets.h"

namespace qorm {
namespace {

// The status line shows at most this many lines; a longer status shows
// its end in a scroll area of this height.
constexpr int kStatusVisibleLines = 4;
constexpr float kStatusBottomSpace = 4.0f;

void section_gap() {
  ui::space(12);
  ui::separator();
  ui::space(8);
}

// The sections in a scroll area above the status line, so at a small
// window every control stays reachable.
void draw_sections(MainApp& app, platform::Frame& frame, const TextTable& table, float height) {
  if (ImGui::BeginChild("##sections", ImVec2(0.0f, height), false)) {
    ui::note_rect("sections", ImGui::GetWindowPos(),
                  ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                         ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
    ui::space(4);
    {
      ui::FramedGroup group("group.preview");
      draw_preview_section(app, table);
    }
    section_gap();
    {
      ui::FramedGroup group("group.sharp");
      draw_sharp_section(app, frame, table);
    }
    section_gap();
    {
      ui::FramedGroup group("group.navigation");
      draw_navigation_section(app, table);
    }
    // Last, so that the sections above keep their places; its keys work
    // wherever the panel is scrolled.
    section_gap();
    {
      ui::FramedGroup group("group.edit");
      draw_edit_section(app, table);
    }
    section_gap();
    {
      ui::FramedGroup group("group.path");
      draw_path_section(app, table);
    }
    section_gap();
    {
      ui::FramedGroup group("group.shot");
      draw_shot_section(app, table);
    }
  }
  ImGui::EndChild();
}

// The loading box sits between the sections and the status line, outside
// the scroll area, so its progress and Cancel stay in view however the
// sections are scrolled; a running save and a running video export show
// the same way below a load. Its height: a separator, the file name, the
// bar and the button, for each of those that runs.
float loading_box_height(const MainApp& app) {
  const int rows = (app.scene_job ? 1 : 0) + (app.save_job ? 1 : 0) + (app.export_job ? 1 : 0);
  if (rows == 0) return 0.0f;
  const ImGuiStyle& style = ImGui::GetStyle();
  return static_cast<float>(rows) * (ImGui::GetTextLineHeightWithSpacing() + 2.0f * ImGui::GetFrameHeightWithSpacing()) +
         3.0f * style.ItemSpacing.y + 1.0f;
}

void draw_loading_box(MainApp& app, const TextTable& table, float height) {
  ui::separator();
  if (ImGui::BeginChild("##loading", ImVec2(0.0f, height - ImGui::GetStyle().ItemSpacing.y * 2.0f - 1.0f), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    const ImVec2 min = ImGui::GetWindowPos();
    draw_load_progress_section(app, table);
    draw_save_progress_section(app, table);
    draw_export_progress_section(app, table);
    ui::note_rect("loading", min, ImVec2(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight()));
  }
  ImGui::EndChild();
}

// The status line at the bottom: 4 points above the panel's bottom margin,
// wrapped to the panel width; a long status shows its last lines in a
// scroll area (the whole text goes to the log).
void draw_status_line(const MainApp& app, const TextTable& table, float height) {
  const std::string_view text = status_text(app.status.text, table);
  const float bottom = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y - kStatusBottomSpace;
  ImGui::SetCursorPosY(bottom - height);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  if (ui::bounded_text("##status", status_color(app.status.kind, predicting(app)), text, kStatusVisibleLines))
    log_long_status(text);
  else
    log_status_change(text);
  ImGui::EndGroup();
  ui::note_rect("status", min, ImGui::GetItemRectMax());
}

}  // namespace

float draw_side_panel(MainApp& app, platform::Frame& frame, const TextTable& table, float top) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float height = std::max(vp->Size.y - top, 1.0f);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + top));
  ImGui::SetNextWindowSize(ImVec2(kSidePanelDefaultWidth, height), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kSidePanelMinWidth, height),
                                      ImVec2(std::max(kSidePanelMinWidth, vp->Size.x), height));
  // The panel is widened from its right edge; the corner grips ImGui draws
  // for resizable windows would suggest resizing it in height too.
  for (ImGuiCol grip : {ImGuiCol_ResizeGrip, ImGuiCol_ResizeGripHovered, ImGuiCol_ResizeGripActive})
    ImGui::PushStyleColor(grip, ImVec4(0, 0, 0, 0));
  ui::begin_panel("##side_panel", colors::kSidePanel, ImVec2(12, 12));
  const float width = ImGui::GetWindowWidth();
  ui::note_rect("panel", ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + width,
                                                       ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));

  const float status = ui::bounded_text_height(status_text(app.status.text, table), kStatusVisibleLines);
  const float gap = ImGui::GetStyle().ItemSpacing.y + kStatusBottomSpace;
  const float loading = loading_box_height(app);
  draw_sections(app, frame, table, std::max(ImGui::GetContentRegionAvail().y - status - gap - loading, 1.0f));
  if (loading > 0.0f) draw_loading_box(app, table, loading);
  draw_status_line(app, table, status);

  ui::end_panel();
  ImGui::PopStyleColor(3);  // the grip colours
  return width;
}

}  // namespace qorm
