// Which of the files dropped on the window becomes the next scene to load.
#pragma once
#include <filesystem>
#include <optional>
#include <span>

#include "platform/window_frame.h"

namespace qorm {

// The first dropped path whose extension is exactly "ply" (lower case), in
// drop order; entries without a path and other extensions are skipped.
std::optional<std::filesystem::path> pick_dropped_scene(std::span<const platform::DroppedFile> dropped);

}  // namespace qorm
