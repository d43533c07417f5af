// Filtering of dropped files, and the open dialog's scene filters.
#include "app/scene/dropped_files.h"

#include <algorithm>
#include <string>

namespace qorm {

std::optional<std::filesystem::path> pick_dropped_scene(std::span<const platform::DroppedFile> dropped) {
  for (const auto& file : dropped) {
    if (!file || file->empty()) continue;
    const std::string ext = file->extension().string();
    if (ext.size() > 1 && std::find(kSceneExtensions.begin(), kSceneExtensions.end(), ext.substr(1)) != kSceneExtensions.end()) {
      return *file;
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
