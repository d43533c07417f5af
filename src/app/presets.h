// Saved navigation settings by name, kept in "qorm_presets.json" beside the
// executable.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "app/camera_state.h"

namespace qorm {

struct ControlPreset {
  NavMode nav_mode = NavMode::Blender;
  float fps_speed = 0.05f;
  float fps_sensitivity = 3.0f;
  float pan_speed = 3.0f;
  float fov_y = 1.0471976f;
  bool operator==(const ControlPreset&) const = default;
};

struct PresetStore {
  std::map<std::string, ControlPreset> presets;  // byte-wise ascending names
  bool operator==(const PresetStore&) const = default;
};

// Directory of the running executable joined with "qorm_presets.json".
std::filesystem::path presets_path();
// Reads the presets file; any problem gives an empty store. Never fails.
PresetStore load_presets();
// Writes the whole store to presets_path(). Never reports.
void save_presets(const PresetStore& store);

}  // namespace qorm
