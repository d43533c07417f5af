// The navigation section, declared in navigation_section.h.
#include "app/ui/navigation_section.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/ui/layout_probe.h"
#include "app/main_app.h"
#include "app/navigation/navigation_actions.h"
#include "app/camera/reset_view.h"
#include "app/ui/text_table.h"
#include "app/ui/ui_colors.h"
#include "app/ui/ui_widgets.h"
#include "platform/utf8_text.h"

namespace qorm {

namespace {

// Slider ranges; a dragged or typed value stays inside.
constexpr float kFpsSpeedMin = kFpsSpeedRange.min, kFpsSpeedMax = kFpsSpeedRange.max;
constexpr float kSensitivityMin = kFpsSensitivityRange.min, kSensitivityMax = kFpsSensitivityRange.max;
constexpr float kPanSpeedMin = kPanSpeedRange.min, kPanSpeedMax = kPanSpeedRange.max;
constexpr float kFovMin = kFovSliderRange.min, kFovMax = kFovSliderRange.max;

// The width of every slider of the section: the available width less the
// widest of all slider labels (of both modes, so the width does not jump
// when the mode changes), so the labels form one column.
float slider_width(const TextTable& texts) {
  float label = 0.0f;
  for (const char* l : {texts.move_speed_label.c_str(), texts.look_sensitivity_label.c_str(),
                        texts.pan_speed_label.c_str(), "FOV"})
    label = std::max(label, ImGui::CalcTextSize(l, nullptr, true).x);
  return std::max(ImGui::GetContentRegionAvail().x - label - ImGui::GetStyle().ItemInnerSpacing.x, 60.0f);
}

// A slider with its label on the right.
void slider(const char* label, float* value, float min, float max, float width) {
  ImGui::SetNextItemWidth(width);
  ImGui::SliderFloat(label, value, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
  ui::note_item(std::string("slider.") + label);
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
  const float width = slider_width(texts);
  ImGui::BeginGroup();
  if (app.nav_mode == NavMode::Fps) {
    if (app.mouse_captured)
      ui::colored_label(colors::kGreen, texts.captured_hint);
    else
      ui::colored_label(grey, texts.click_to_capture);
    for (const UiText& line : {texts.help_wasd, texts.help_up_down, texts.help_look, texts.help_fast,
                               texts.help_scroll_zoom, texts.help_release})
      ui::colored_label(grey, line);
    ImGui::EndGroup();
    ui::note_item("nav.help");
    ui::space(4);
    slider(texts.move_speed_label.c_str(), &app.fps_speed, kFpsSpeedMin, kFpsSpeedMax, width);
    slider(texts.look_sensitivity_label.c_str(), &app.fps_sensitivity, kSensitivityMin, kSensitivityMax, width);
  } else {
    for (const UiText& line : {texts.help_mmb_orbit, texts.help_shift_mmb_pan, texts.help_scroll_zoom,
                               texts.help_box_zoom, texts.help_lmb_orbit})
      ui::colored_label(grey, line);
    ImGui::EndGroup();
    ui::note_item("nav.help");
    ui::space(4);
    slider(texts.pan_speed_label.c_str(), &app.pan_speed, kPanSpeedMin, kPanSpeedMax, width);
  }
}

// Bytes of a preset name shown in its row; the rest is left out ("…").
constexpr std::size_t kPresetNameShown = 60;

// Keeps the name being typed (or pasted) within kMaxPresetName bytes, cut
// between characters.
int cap_preset_name(ImGuiInputTextCallbackData* data) {
  const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  if (text.size() > kMaxPresetName) {
    const std::size_t keep = utf8_head(text, kMaxPresetName).size();
    data->DeleteChars(static_cast<int>(keep), data->BufTextLen - static_cast<int>(keep));
  }
  return 0;
}

void presets_block(MainApp& app, const TextTable& texts) {
  ui::heading(texts.presets_heading);
  // The field leaves room for the save button on its row.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float save_width = ImGui::CalcTextSize(texts.save_preset.c_str()).x + style.FramePadding.x * 2.0f;
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - save_width - style.ItemSpacing.x, 40.0f));
  ImGui::InputText("##preset_name", &app.preset_name, ImGuiInputTextFlags_CallbackEdit, cap_preset_name);
  ui::note_item("input.preset_name");
  ImGui::SameLine();
  ImGui::BeginDisabled(trim_white_space(app.preset_name).empty());
  if (ImGui::Button(texts.save_preset.c_str()) && store_current_settings(app)) write_presets(app);
  ui::note_item("button.save_preset");
  ImGui::EndDisabled();

  // Clicks are only recorded while the rows are drawn, so the map is not
  // changed under the loop; the last click of the frame wins. Only the rows
  // in view are drawn, each one line high with its name shortened, so a
  // list of thousands of presets or a name of any length stays within
  // the draw list's limits.
  std::optional<PresetRowAction> action;
  const auto& presets = app.presets.presets;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(presets.size(), INT_MAX)));
  while (clipper.Step()) {
    auto it = std::next(presets.begin(), clipper.DisplayStart);
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row, ++it) {
      const std::string& name = it->first;
      ImGui::PushID(name.data(), name.data() + name.size());
      if (ImGui::SmallButton(texts.load_preset.c_str())) action = PresetRowAction{PresetRowAction::Kind::Apply, name};
      ImGui::SameLine();
      if (ui::trash_button("delete")) action = PresetRowAction{PresetRowAction::Kind::Delete, name};
      ImGui::SameLine();
      const std::string shown = shorten_for_display(name, kPresetNameShown);
      ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
      if (shown.size() != name.size() && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", shorten_for_display(name, kMaxPresetName).c_str());
      }
      ImGui::PopID();
    }
  }
  clipper.End();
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
  if (ui::wrapping_button(texts.reset_view_label.c_str())) reset_view(app);
  ui::note_item("button.reset_view");
  ui::space(2);
  slider("FOV", &app.camera.fov_y, kFovMin, kFovMax, slider_width(texts));
  ui::space(8);
  ui::separator();
  ui::space(4);
  presets_block(app, texts);
}

}  // namespace qorm
