// The layout dump for the window tests.
#include "app/ui/layout_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace qorm::ui {
namespace {

struct Probe {
  const char* path = std::getenv("QORM_LAYOUT_DUMP");
  std::map<std::string, ImVec4, std::less<>> rects;
  std::string written;
};

Probe& probe() {
  static Probe p;
  return p;
}

}  // namespace

void note_rect(std::string_view name, ImVec2 min, ImVec2 max) {
  Probe& p = probe();
  if (!p.path) return;
  p.rects.insert_or_assign(std::string(name), ImVec4(min.x, min.y, max.x, max.y));
}

void note_item(std::string_view name) { note_rect(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void flush_layout_notes() {
  Probe& p = probe();
  if (!p.path) return;
  std::string text;
  char line[256];
  for (const auto& [name, r] : p.rects) {
    std::snprintf(line, sizeof line, " %.1f %.1f %.1f %.1f\n", r.x, r.y, r.z, r.w);
    text += name;
    text += line;
  }
  p.rects.clear();
  if (text == p.written) return;
  // Written whole under another name, then renamed: a reader never sees half.
  const std::filesystem::path target(p.path);
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (!ec) p.written = std::move(text);
}

}  // namespace qorm::ui
