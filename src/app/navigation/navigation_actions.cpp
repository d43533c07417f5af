// The navigation section's actions, declared in navigation_actions.h.
#include "app/navigation/navigation_actions.h"

#include <cstdint>

#include "app/main_app.h"

namespace qorm {

namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at s[i]; returns its byte length, or 0 for
// a malformed sequence (trimming stops there).
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& c) {
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t lead = b(i);
  std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  c = len == 1 ? lead : lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  return len;
}

}  // namespace

std::string trim_white_space(std::string_view name) {
  std::size_t begin = 0;
  std::uint32_t c;
  while (begin < name.size()) {
    std::size_t len = decode(name, begin, c);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = name.size();
  while (end > begin) {
    std::size_t start = end - 1;  // back up to the lead byte of the last code point
    while (start > begin && (static_cast<std::uint8_t>(name[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = decode(name, start, c);
    if (len != end - start || !is_white_space(c)) break;
    end = start;
  }
  return std::string(name.substr(begin, end - begin));
}

ControlPreset current_settings(const MainApp& app) {
  return {app.nav_mode, app.fps_speed, app.fps_sensitivity, app.pan_speed, app.camera.fov_y};
}

bool store_current_settings(MainApp& app) {
  std::string name = trim_white_space(app.preset_name);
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
  static constexpr std::string_view kSaveError = "Error: could not save presets";
  auto saved = save_presets(app.presets, app.presets_file);
  if (!saved) {
    app.status = std::move(saved).error();
  } else if (app.status.starts_with(kSaveError)) {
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
