// Which of the files dropped on the window becomes the next scene to load,
// and the scene file filters of the open dialog.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"
#include "platform/window_frame.h"

namespace qorm {

// The extensions of the scene files the program opens, without the dot, in
// lower case: PLY (plain or compressed), SPZ, SOG and .splat.
inline constexpr std::array<std::string_view, 4> kSceneExtensions = {"ply", "spz", "sog", "splat"};

// The first dropped path whose extension is one of kSceneExtensions in any
// case ("SCENE.PLY", "x.Spz"), in drop order; entries without a path and
// other extensions are skipped.
std::optional<std::filesystem::path> pick_dropped_scene(std::span<const platform::DroppedFile> dropped);

// The status for a drop without any scene file but with some path: "Error:
// NAME is not a scene file (.ply, .spz, .sog or .splat)", NAME the first
// such file's name (scene_file_name); none otherwise.
std::optional<std::string> dropped_without_scene_text(std::span<const platform::DroppedFile> dropped);

// The open dialog's filters: "Splat scenes" (all of kSceneExtensions), then
// "PLY" (ply).
std::vector<platform::FileFilter> scene_file_filters();

}  // namespace qorm
