// Where the presets file lives, reading it, and writing it safely: merged
// with what another window wrote, through a synced temporary file renamed
// over the old one, with an unreadable old file kept aside.
#include "app/presets/presets.h"

#include <set>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/os_error.h"
#include "platform/path_text.h"

namespace qorm {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "qorm_presets.json";

// The outcome of reading the file as it is now.
struct FileRead {
  enum class Kind { Missing, Unreadable, Malformed, Read };
  Kind kind = Kind::Missing;
  std::string error;                 // Unreadable: the system's text
  PresetStore store;                 // Read: the usable presets
  std::vector<std::string> refused;  // Read: presets left out for their values
};

FileRead read_file(const fs::path& path) {
  FileRead r;
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    r.kind = bytes.error().missing ? FileRead::Kind::Missing : FileRead::Kind::Unreadable;
    r.error = bytes.error().text;
    return r;
  }
  const std::string& text = *bytes;
  auto parsed = parse_presets(text, &r.refused);
  if (!parsed) {
    r.kind = FileRead::Kind::Malformed;
    return r;
  }
  r.kind = FileRead::Kind::Read;
  r.store = std::move(*parsed);
  return r;
}

std::string save_error(const fs::path& path, const std::string& what) {
  return "Error: could not save presets to " + path_to_utf8(path) + ": " + what;
}

// Every name whose preset differs between `mine` and `base` (added, changed
// or deleted here) comes from `mine`; every other name from `theirs`.
PresetStore merge(const PresetStore& mine, const PresetStore& base, const PresetStore& theirs) {
  std::set<std::string> names;
  for (const auto* s : {&mine, &base, &theirs})
    for (const auto& [name, p] : s->presets) names.insert(name);
  auto find = [](const PresetStore& s, const std::string& name) -> const ControlPreset* {
    auto it = s.presets.find(name);
    return it == s.presets.end() ? nullptr : &it->second;
  };
  PresetStore merged;
  for (const std::string& name : names) {
    const ControlPreset* m = find(mine, name);
    const ControlPreset* b = find(base, name);
    const bool changed_here = (m == nullptr) != (b == nullptr) || (m && *m != *b);
    const ControlPreset* pick = changed_here ? m : find(theirs, name);
    if (pick) merged.presets[name] = *pick;
  }
  return merged;
}

}  // namespace

fs::path config_presets_path() { return platform::user_config_dir() / "qorm" / kFileName; }

PresetsFile locate_presets_for(const fs::path& exe_dir) {
  const fs::path beside = exe_dir.empty() ? fs::path(kFileName) : exe_dir / kFileName;
  PresetsFile file;
  if (platform::folder_writable(exe_dir)) {
    file.path = beside;
  } else {
    file.path = config_presets_path();
    file.legacy = beside;
  }
  return file;
}

PresetsFile locate_presets() { return locate_presets_for(platform::executable_dir()); }

fs::path presets_path() { return locate_presets().path; }

PresetStore load_presets(PresetsFile& file) {
  fs::path from = file.path;
  std::error_code ec;
  const bool from_legacy = file.legacy && !fs::exists(fs::symlink_status(file.path, ec));
  if (from_legacy) from = *file.legacy;
  FileRead r = read_file(from);
  for (const std::string& why : r.refused) {
    log::get("qorm::presets")->warn("Preset {} in {} refused: {}", why.substr(0, why.find(':')), path_to_utf8(from),
                                    why.substr(why.find(':') + 2));
  }
  // What was read from elsewhere is not yet in our file: all of it counts
  // as this window's, so the first save carries it over.
  file.synced = from_legacy ? PresetStore{} : r.store;
  return r.store;
}

PresetStore load_presets() {
  PresetsFile file = locate_presets();
  return load_presets(file);
}

PresetStore load_presets_from(const fs::path& path) { return read_file(path).store; }

Expected<std::monostate, std::string> save_presets_to(const fs::path& path, const PresetStore& store) {
  std::optional<std::string> text = serialize_presets(store);
  if (!text) return unexpected(save_error(path, "a preset name is not valid UTF-8"));
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unexpected(save_error(path, "creating the folder failed: " + os_error_text(ec.value())));
  auto written = platform::replace_file(path, *text);
  if (!written) return unexpected(save_error(path, written.error()));
  return std::monostate{};
}

Expected<std::monostate, std::string> save_presets(PresetStore& store, PresetsFile& file) {
  FileRead now = read_file(file.path);
  if (now.kind == FileRead::Kind::Unreadable) {
    return unexpected(save_error(file.path, "reading the file first failed: " + now.error));
  }
  if (now.kind == FileRead::Kind::Malformed || !now.refused.empty()) {
    auto bak = platform::move_aside(file.path);
    if (!bak) return unexpected(save_error(file.path, bak.error()));
    log::get("qorm::presets")
        ->warn("Presets file {} could not be read in full; kept it as {}", path_to_utf8(file.path),
               path_to_utf8(*bak));
  }
  PresetStore merged = merge(store, file.synced, now.store);
  auto written = save_presets_to(file.path, merged);
  if (!written) return written;
  store = merged;
  file.synced = std::move(merged);
  return std::monostate{};
}

}  // namespace qorm
