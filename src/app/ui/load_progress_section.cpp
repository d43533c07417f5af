// The loading box of the side panel.
#include "app/ui/load_progress_section.h"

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
  if (ui::progress_box(load_progress_label(app, table), app.scene_job->progress->fraction(), extra_texts(table).cancel,
                       "scene_load.cancel"))
    cancel_scene_load(app);
  return true;
}

}  // namespace qorm
