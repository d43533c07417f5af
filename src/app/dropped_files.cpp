// Filtering of dropped files.
#include "app/dropped_files.h"

namespace qorm {

// Picks the scene to load from a drop: the first ".ply" path wins, and nullopt means none
// qualified.
std::optional<std::filesystem::path> pick_dropped_scene(std::span<const platform::DroppedFile> dropped) {
  for (const auto& file : dropped) {
    if (file && !file->empty() && file->extension() == ".ply") return *file;
  }
  return std::nullopt;
}

}  // namespace qorm
