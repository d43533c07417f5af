// Filtering of dropped files, and the open dialog's scene filters.
#include "app/scene/dropped_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/scene/scene_name.h"

namespace qorm {

namespace {

bool is_scene_path(const std::filesystem::path& file) {
  // extension() keeps the dot, so "x.Spz" gives ".Spz", which is lowered to ".spz" and looked up
  // as "spz".
  std::string ext = file.extension().string();
  // Going through unsigned char matters: std::tolower is undefined for negative values, which
  // bytes above 0x7F can be where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The size test comes first because substr(1) throws on an empty extension; it also turns away a
  // name ending in a bare dot.
  return ext.size() > 1 && std::find(kSceneExtensions.begin(), kSceneExtensions.end(), ext.substr(1)) != kSceneExtensions.end();
}

}  // namespace

std::optional<std::filesystem::path> pick_dropped_scene(std::span<const platform::DroppedFile> dropped) {
  for (const auto& file : dropped) {
    if (file && !file->empty() && is_scene_path(*file)) return *file;
  }
  return std::nullopt;
}

std::optional<std::string> dropped_without_scene_text(std::span<const platform::DroppedFile> dropped) {
  // Asking the picker itself keeps the two results exclusive: a drop that yields a scene never
  // yields an error text too.
  if (pick_dropped_scene(dropped)) return std::nullopt;
  for (const auto& file : dropped) {
    if (file && !file->empty()) {
      return "Error: " + scene_file_name(*file) + " is not a scene file (.ply, .spz, .sog or .splat)";
    }
  }
  return std::nullopt;
}

std::vector<platform::FileFilter> scene_file_filters() {
  platform::FileFilter all{"Splat scenes", {}};
  for (auto ext : kSceneExtensions) all.extensions.emplace_back(ext);
  return {all, {"PLY", {"ply"}}};
}

}  // namespace qorm
