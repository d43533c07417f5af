// The navigation section, declared in navigation_section.h.
#include "app/navigation_section.h"

#include <algorithm>
#include <optional>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/main_app.h"
#include "app/navigation_actions.h"
#include "app/reset_view.h"
#include "app/text_table.h"
#include "app/ui_colors.h"
#include "app/ui_widgets.h"

namespace qorm {

namespace {

// Slider ranges; a dragged or typed value stays inside.
constexpr float kFpsSpeedMin = kFpsSpeedRange.min, kFpsSpeedMax = kFpsSpeedRange.max;
constexpr float kSensitivityMin = kFpsSensitivityRange.min, kSensitivityMax = kFpsSensitivityRange.max;
constexpr float kPanSpeedMin = kPanSpeedRange.min, kPanSpeedMax = kPanSpeedRange.max;
constexpr float kFovMin = kFovSliderRange.min, kFovMax = kFovSliderRange.max;

// A slider with its label on the right, narrowed so the label fits the
// panel in either language.
void slider(const char* label, float* value, float min, float max) {
  const float label_width = ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().ItemInnerSpacing.x;
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - label_width, 60.0f));
  ImGui::SliderFloat(label, value, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
}

void mode_row(MainApp& app, const TextTable& texts) {
  ImGui::TextUnformatted(texts.mode_label.c_str());
  auto choice = [&](const char* name, NavMode mode) {
    ImGui::SameLine();
    if (ImGui::Selectable(name, app.nav_mode == mode, 0, ImGui::CalcTextSize(name))) app.nav_mode = mode;
  };
  choice("Blender", NavMode::Blender);
  choice("WASD", NavMode::Fps);
}

void mode_help(MainApp& app, const TextTable& texts) {
  const Rgb grey = colors::kGrey;
  if (app.nav_mode == NavMode::Fps) {
    if (app.mouse_captured)
      ui::colored_label(colors::kGreen, texts.captured_hint);
    else
      ui::colored_label(grey, texts.click_to_capture);
    for (const UiText& line : {texts.help_wasd, texts.help_up_down, texts.help_look, texts.help_fast,
                               texts.help_scroll_zoom, texts.help_release})
      ui::colored_label(grey, line);
    ui::space(4);
    slider(texts.move_speed_label.c_str(), &app.fps_speed, kFpsSpeedMin, kFpsSpeedMax);
    slider(texts.look_sensitivity_label.c_str(), &app.fps_sensitivity, kSensitivityMin, kSensitivityMax);
  } else {
    for (const UiText& line : {texts.help_mmb_orbit, texts.help_shift_mmb_pan, texts.help_scroll_zoom,
                               texts.help_box_zoom, texts.help_lmb_orbit})
      ui::colored_label(grey, line);
    ui::space(4);
    slider(texts.pan_speed_label.c_str(), &app.pan_speed, kPanSpeedMin, kPanSpeedMax);
  }
}

void presets_block(MainApp& app, const TextTable& texts) {
  ui::heading(texts.presets_heading);
  ImGui::InputText("##preset_name", &app.preset_name);
  ImGui::SameLine();
  ImGui::BeginDisabled(trim_white_space(app.preset_name).empty());
  if (ImGui::Button(texts.save_preset.c_str()) && store_current_settings(app)) write_presets(app);
  ImGui::EndDisabled();

  // Clicks are only recorded while the rows are drawn, so the map is not
  // changed under the loop; the last click of the frame wins.
  std::optional<PresetRowAction> action;
  for (const auto& [name, preset] : app.presets.presets) {
    ImGui::PushID(name.data(), name.data() + name.size());
    if (ImGui::SmallButton(texts.load_preset.c_str())) action = PresetRowAction{PresetRowAction::Kind::Apply, name};
    ImGui::SameLine();
    if (ui::trash_button("delete")) action = PresetRowAction{PresetRowAction::Kind::Delete, name};
    ImGui::SameLine();
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    ImGui::PopID();
  }
  if (action && carry_out(app, *action)) write_presets(app);
}

}  // namespace

void draw_navigation_section(MainApp& app, const TextTable& texts) {
  ui::heading(texts.navigation_heading);
  ui::space(4);
  mode_row(app, texts);
  ui::space(4);
  mode_help(app, texts);
  ui::space(6);
  if (ImGui::Button(texts.reset_view_label.c_str())) reset_view(app);
  ui::space(2);
  slider("FOV", &app.camera.fov_y, kFovMin, kFovMax);
  ui::space(8);
  ImGui::Separator();
  ui::space(4);
  presets_block(app, texts);
}

}  // namespace qorm
