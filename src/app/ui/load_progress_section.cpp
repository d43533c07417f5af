// The loading box of the side panel.
#include "app/ui/load_progress_section.h"

#include <cstdio>

#include <imgui.h>

#include "app/scene/scene_load.h"
#include "app/scene/scene_name.h"
#include "app/ui/ui_widgets.h"

namespace qorm {

std::string load_progress_label(const MainApp& app, const TextTable& table) {
  if (!app.scene_job) return {};
  return extra_texts(table).loading.str() + scene_file_name(app.scene_job->path);
}

bool draw_load_progress_section(MainApp& app, const TextTable& table) {
  if (!app.scene_job) return false;
  const float fraction = app.scene_job->progress->fraction();
  ui::colored_label(colors::kGrey, load_progress_label(app, table));
  char overlay[16];
  std::snprintf(overlay, sizeof overlay, "%d%%", static_cast<int>(fraction * 100.0f));
  ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay);
  if (ImGui::Button((extra_texts(table).cancel.str() + "##scene_load").c_str())) cancel_scene_load(app);
  return true;
}

}  // namespace qorm
