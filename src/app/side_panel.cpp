// Side panel layout.
#include "app/side_panel.h"

#include <algorithm>

#include "app/load_progress_section.h"
#include "app/navigation_section.h"
#include "app/panel_window.h"
#include "app/preview_section.h"
#include "app/sharp_section.h"
#include "app/status_line.h"
#include "app/ui_widgets.h"

namespace qorm {
namespace {

void section_gap() {
  ui::space(12);
  ImGui::Separator();
  ui::space(8);
}

// The status line at the bottom: 4 points above the panel's bottom margin,
// wrapped to the panel width. It stays there even when the sections above
// run longer than a small window, so messages are always visible.
void draw_status_line(const MainApp& app, const TextTable& table) {
  const std::string_view text = status_text(app.status, table);
  const float wrap = ImGui::GetContentRegionAvail().x;
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
  const float bottom = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y - 4.0f;
  ImGui::SetCursorPosY(bottom - size.y);
  ui::colored_label(status_color(text, app.predicting), text);
}

}  // namespace

float draw_side_panel(MainApp& app, const TextTable& table, float top) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float height = std::max(vp->Size.y - top, 1.0f);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + top));
  ImGui::SetNextWindowSize(ImVec2(kSidePanelDefaultWidth, height), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kSidePanelMinWidth, height),
                                      ImVec2(std::max(kSidePanelMinWidth, vp->Size.x), height));
  ui::begin_panel("##side_panel", colors::kSidePanel, ImVec2(12, 12));
  const float width = ImGui::GetWindowWidth();

  ui::space(4);
  {
    ui::FramedGroup group;
    draw_preview_section(app, table);
  }
  section_gap();
  {
    ui::FramedGroup group;
    draw_sharp_section(app, table);
  }
  section_gap();
  {
    ui::FramedGroup group;
    draw_navigation_section(app, table);
  }
  if (app.scene_job) {
    section_gap();
    ui::FramedGroup group;
    draw_load_progress_section(app);
  }
  draw_status_line(app, table);

  ui::end_panel();
  return width;
}

}  // namespace qorm
