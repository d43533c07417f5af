// The navigation section's actions, declared in navigation_actions.h.
#include "app/navigation/navigation_actions.h"

#include "app/main_app.h"

namespace qorm {

ControlPreset current_settings(const MainApp& app) {
  return {app.nav_mode, app.fps_speed, app.fps_sensitivity, app.pan_speed, app.camera.fov_y};
}

bool store_current_settings(MainApp& app) {
  std::string name(trim_white_space(utf8_head(trim_white_space(app.preset_name), kMaxPresetName)));
  if (name.empty()) return false;
  app.presets.presets[name] = current_settings(app);
  return true;
}

void apply_preset(MainApp& app, const ControlPreset& preset) {
  app.nav_mode = preset.nav_mode;
  app.fps_speed = preset.fps_speed;
  app.fps_sensitivity = preset.fps_sensitivity;
  app.pan_speed = preset.pan_speed;
  app.camera.fov_y = preset.fov_y;
}

void write_presets(MainApp& app) {
  auto saved = save_presets(app.presets, app.presets_file);
  if (!saved) {
    app.status = {std::move(saved).error(), StatusKind::PresetsSaveError};
  } else if (app.status.kind == StatusKind::PresetsSaveError) {
    app.status.clear();
  }
}

bool carry_out(MainApp& app, const PresetRowAction& action) {
  auto it = app.presets.presets.find(action.name);
  if (it == app.presets.presets.end()) return false;
  if (action.kind == PresetRowAction::Kind::Apply) {
    apply_preset(app, it->second);
    return false;
  }
  app.presets.presets.erase(it);
  return true;
}

}  // namespace qorm
