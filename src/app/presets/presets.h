// Saved navigation settings by name, kept in "qorm_presets.json" beside the
// executable where that folder is writable, otherwise in the user's
// configuration folder.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/camera/camera_state.h"
#include "platform/expected.h"

namespace qorm {

struct ControlPreset {
  NavMode nav_mode = NavMode::Blender;
  float fps_speed = 0.05f;
  float fps_sensitivity = 3.0f;
  float pan_speed = 3.0f;
  float fov_y = 1.0471976f;
  bool operator==(const ControlPreset&) const = default;
};

// Longest preset name in bytes: a name typed or pasted is cut there (between
// characters), and one stored is cut the same way.
inline constexpr std::size_t kMaxPresetName = 256;

struct PresetStore {
  std::map<std::string, ControlPreset> presets;  // byte-wise ascending names
  bool operator==(const PresetStore&) const = default;
};

// The values a preset may hold, inclusive: the ranges of the navigation
// section's sliders. The field of view may be anything a camera can use
// (the framing and the box zoom leave the slider's range), so it is only
// kept strictly between 0 and pi.
struct ValueRange {
  float min, max;
};
inline constexpr ValueRange kFpsSpeedRange{0.005f, 0.5f};
inline constexpr ValueRange kFpsSensitivityRange{0.5f, 10.0f};
inline constexpr ValueRange kPanSpeedRange{0.1f, 5.0f};
inline constexpr ValueRange kFovSliderRange{0.2f, 2.5f};

// Where one window keeps its presets, and what the file held when this
// window last read or wrote it: the base against which a save tells this
// window's changes from another window's.
struct PresetsFile {
  std::filesystem::path path;                   // read here; every save goes here
  std::optional<std::filesystem::path> legacy;  // read instead while `path` does not exist
  PresetStore synced;                           // the file's presets as last read or written here
};

// The executable's folder joined with "qorm_presets.json" when that folder
// is writable (tested by creating a file there); otherwise
// $XDG_CONFIG_HOME/qorm/qorm_presets.json ($HOME/.config when the variable is
// unset, empty or relative), with the file beside the executable read while
// no file exists there. If the executable's path cannot be determined its
// folder is "."; without a parent folder the bare file name is used.
PresetsFile locate_presets();
// The same for an explicit executable folder (locate_presets passes the
// running executable's).
PresetsFile locate_presets_for(const std::filesystem::path& exe_dir);
// The configuration path from the environment, as described above.
std::filesystem::path config_presets_path();
// The path saves go to: locate_presets().path.
std::filesystem::path presets_path();

// Reads the file of `file` (or its legacy file while that does not exist)
// and remembers what it held in `file.synced`. Any problem gives an empty
// store; presets holding a value that is not finite or out of range are
// left out, with a warning in the log. Never fails.
PresetStore load_presets(PresetsFile& file);
PresetStore load_presets();

// Writes `store` over `file.path`, merged with what the file holds now:
// every preset this window added, changed or deleted since it last read or
// wrote the file is taken from `store`; every other name as the file now has
// it (another window's newer preset wins). A file that does not parse, or
// holds refused values, is first moved aside to "qorm_presets.json.bak"
// (".bak.1", ".bak.2", ... when that exists), with a warning naming it.
// The text goes to a temporary file in the same folder, which is flushed,
// synced and renamed over the old one, so a failure leaves the old file
// whole. On success `store` and `file.synced` become the merged presets.
// Fails with "Error: could not save presets to PATH: " and what failed.
Expected<std::monostate, std::string> save_presets(PresetStore& store, PresetsFile& file);

// Reads one file; any problem gives an empty store (see load_presets).
PresetStore load_presets_from(const std::filesystem::path& path);
// Writes exactly `store` to `path` by the temporary-file-and-rename route
// above, creating the folder when missing; the error text as above.
Expected<std::monostate, std::string> save_presets_to(const std::filesystem::path& path, const PresetStore& store);

// The file text of a store: pretty-printed with two blanks per level, keys
// in field order, names in map order, numbers as the shortest text that
// reads back to the same float with ".0" on whole numbers, null for
// non-finite numbers, no final line feed. None when a name is not valid UTF-8.
std::optional<std::string> serialize_presets(const PresetStore& store);
// Parses file text. Unknown keys are skipped, "presets" and each of the five
// preset keys must appear exactly once, integers count as numbers, a preset
// may be an array of its five values in field order and the top level an
// array holding only the name map; a later duplicate name wins. None on any
// other shape, on invalid JSON and on a leading byte order mark. A preset
// whose number is not finite (null) or outside its range is refused: left
// out of the store, and described in `refused` when given ("NAME: fov_y
// null is not finite").
std::optional<PresetStore> parse_presets(std::string_view text, std::vector<std::string>* refused = nullptr);

}  // namespace qorm
