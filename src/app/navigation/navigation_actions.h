// What the navigation section's buttons do, apart from drawing: saving the
// current settings as a preset, applying and deleting presets.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/presets/presets.h"
#include "platform/utf8_text.h"  // trim_white_space: preset names are trimmed with it

namespace qorm {

struct MainApp;

// The current nav_mode, fps_speed, fps_sensitivity, pan_speed and
// camera.fov_y as a preset.
ControlPreset current_settings(const MainApp& app);

// Stores the current settings under trimmed preset_name, replacing a preset
// of that name. Returns false (and changes nothing) when the trimmed name is
// empty. Does not write the file; preset_name keeps its text.
bool store_current_settings(MainApp& app);

// Copies the preset's five values into nav_mode, fps_speed, fps_sensitivity,
// pan_speed and camera.fov_y. The camera's position and orientation stay.
void apply_preset(MainApp& app, const ControlPreset& preset);

// The click recorded while the preset rows are drawn; a later click in the
// same frame replaces an earlier one.
struct PresetRowAction {
  enum class Kind { Apply, Delete };
  Kind kind;
  std::string name;
};

// Saves the presets after a change (see save_presets): on failure the status
// line says what failed, and the in-memory presets stay as they are; a
// later successful save clears such a status.
void write_presets(MainApp& app);

// Carries out the recorded action. Returns true when the store changed (a
// delete of a stored name), so the caller writes the file.
bool carry_out(MainApp& app, const PresetRowAction& action);

}  // namespace qorm
