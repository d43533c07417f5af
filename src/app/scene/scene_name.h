// The name under which a scene file is shown.
#pragma once
#include <filesystem>
#include <string>

namespace qorm {

// The last component of `path` as UTF-8 text; empty when the path has no
// file name. Bytes that are not valid UTF-8 become U+FFFD.
std::string scene_file_name(const std::filesystem::path& path);

// scene_file_name without the scene format's ending (".compressed.ply",
// ".ply", ".spz", ".sog", ".splat", any case), for names made from it
// ("room.compressed.ply" gives "room"); "scene" when nothing is left.
std::string scene_stem(const std::filesystem::path& path);

}  // namespace qorm
