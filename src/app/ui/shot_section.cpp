// Screenshot section layout.
#include "app/ui/shot_section.h"

#include <string>

#include <imgui.h>

#include "app/export/screenshot.h"
#include "app/ui/layout_probe.h"
#include "app/ui/ui_widgets.h"
#include "platform/dialogs.h"

namespace qorm {

// Draws the controls that take a screenshot and choose its size and folder. The button needs a
// loaded scene, but size and folder can be set without one. Both choices are kept in the app
// state.
void draw_shot_section(MainApp& app, const TextTable& table) {
  const ExtraTexts& texts = extra_texts(table);
  ui::heading(texts.shot_heading);
  ui::note_item("heading.shot");
  ui::space(4);
  ImGui::BeginDisabled(!scene_loaded(app));
  if (ImGui::Button((texts.shot_save.str() + "##shot.save").c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 0.0f)))
    take_screenshot(app);
  ImGui::EndDisabled();
  ui::note_item("shot.save");

  // Combo takes its items as one string with a zero after each and an extra zero at the end, which
  // c_str() supplies. Item 0 is the viewport size, so item i is `kShotSizes[i - 1]`.
  std::string sizes = texts.shot_viewport.str();
  sizes.push_back('\0');
  for (const auto& size : kShotSizes) {
    sizes += std::to_string(size[0]) + " x " + std::to_string(size[1]);
    sizes.push_back('\0');
  }
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.55f);
  ImGui::Combo("##shot.size", &app.shot_size, sizes.c_str());
  ui::note_item("shot.size");
  ImGui::SameLine();
  if (ImGui::Button((texts.shot_folder.str() + "##shot.folder").c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 0.0f))) {
    if (auto folder = platform::pick_folder_dialog()) app.shot_folder = std::move(*folder);
  }
  ui::note_item("shot.folder");
}

}  // namespace qorm
