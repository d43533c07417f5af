// Saved navigation settings by name, kept in "qorm_presets.json" beside the
// executable.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// Directory of the running executable joined with "qorm_presets.json". If
// the executable's path is unknown the directory is "."; without a parent
// directory the bare file name is returned (relative to the working folder).
std::filesystem::path presets_path();
// Reads the presets file; any problem gives an empty store. Never fails.
PresetStore load_presets();
// Writes the whole store to presets_path(). Never reports.
void save_presets(const PresetStore& store);

// The same with an explicit file path (load_presets and save_presets call
// these with presets_path()).
PresetStore load_presets_from(const std::filesystem::path& path);
void save_presets_to(const std::filesystem::path& path, const PresetStore& store);

// The file text of a store: pretty-printed with two blanks per level, keys
// in field order, names in map order, numbers as the shortest text that
// reads back to the same float with ".0" on whole numbers, null for
// non-finite numbers, no final line feed. None when a name is not valid UTF-8.
std::optional<std::string> serialize_presets(const PresetStore& store);
// Parses file text. Unknown keys are skipped, "presets" and each of the five
// preset keys must appear exactly once, integers count as numbers, a preset
// may be an array of its five values in field order and the top level an
// array holding only the name map; a later duplicate name wins. null reads
// back as NaN, so every file this program writes loads again. None on any
// other shape, on invalid JSON and on a leading byte order mark.
std::optional<PresetStore> parse_presets(std::string_view text);

}  // namespace qorm
