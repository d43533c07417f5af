// Preview section layout.
#include "app/ui/preview_section.h"

#include <mutex>
#include <string>

#include "app/scene/dropped_files.h"
#include "app/ui/layout_probe.h"
#include "app/scene/scene_name.h"
#include "app/ui/ui_widgets.h"
#include "gpu_renderer/gpu_renderer.h"
#include "platform/dialogs.h"

namespace qorm {

// Draws the file part of the side panel and reports the splat count of the scene on show. A picked
// file is only stored in `pending_load`; nothing is loaded here. The count is read through two
// checks, the slot and then, under its mutex, the renderer inside it, which may be absent.
std::optional<std::uint32_t> shown_gaussian_count(const MainApp& app) {
  if (!app.renderer) return std::nullopt;
  std::lock_guard lock(app.renderer->mutex);
  if (!app.renderer->renderer) return std::nullopt;
  return app.renderer->renderer->gaussian_count;
}

void draw_preview_section(MainApp& app, const TextTable& table) {
  ui::heading(table.preview_heading);
  ui::note_item("heading.preview");
  ui::space(4);
  if (ImGui::Button(table.open_ply.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 28))) {
    if (auto picked = platform::open_file_dialog(scene_file_filters())) app.pending_load = std::move(*picked);
  }
  ui::note_item("button.open");
  if (app.current_file) {
    ui::space(4);
    const std::string name = scene_file_name(*app.current_file);
    ImGui::PushTextWrapPos(0.0f);  // a long name wraps inside the frame
    ImGui::TextUnformatted(name.c_str());
    ImGui::PopTextWrapPos();
    // A current file does not imply a renderer, so the name can stand without a count line.
    if (auto count = shown_gaussian_count(app)) {
      const std::string line = std::to_string(*count) + " " + table.gaussians_word.str();
      ImGui::TextUnformatted(line.c_str());
    }
  }
}

}  // namespace qorm
