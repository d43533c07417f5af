// Camera path files (*.path.json) and single camera files, as JSON:
//
//   {"version": 1, "loop": false,
//    "keyframes": [{"view": [16 numbers], "fov_y": 1.047, "time": 0}, ...]}
//
// A camera file is one keyframe on its own: {"view": [16 numbers], "fov_y":
// 1.047} (a "time" there is allowed and ignored). "view" is the
// world-to-camera matrix, column-major, as CameraState holds it; "fov_y" in
// radians; "time" in seconds; "loop" may be left out (false).
//
// Reading is strict: every error names the file and, inside the path, the
// keyframe (numbered from 0) and field, e.g. "orbit.path.json: keyframe 3:
// view must hold 16 numbers". Unknown fields are errors (a misspelt name
// would otherwise be dropped without a word); a repeated field keeps its
// last value. Everything path_error checks is checked too.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "app/camera/camera_path.h"
#include "platform/expected.h"

namespace qorm {

// The highest (and only) path file version this program reads and writes.
inline constexpr int kCameraPathVersion = 1;

// The file's text; numbers as the shortest text that reads back to the same
// float. One keyframe per line.
std::string serialize_camera_path(const CameraPath& path);
// `text` read as a path file called `name` (the prefix of every error).
Expected<CameraPath, std::string> parse_camera_path(std::string_view text, const std::string& name);

// A camera file's text: "view" and "fov_y" of `camera` (its time is left out).
std::string serialize_camera(const CameraKeyframe& camera);
// `text` read as a camera file called `name`; time 0.
Expected<CameraKeyframe, std::string> parse_camera(std::string_view text, const std::string& name);

// The files themselves: reads name the file by its file name ("NAME: cannot
// read: <system's reason>" when unreadable); writes replace the file whole
// through platform::replace_file (a temporary file beside it, synced and
// renamed over it, as the presets file is written), so a failed write
// leaves an older file as it was, and name the whole path when they fail:
// "could not save the camera path to /a/b.path.json: <replace_file's
// text>" ("could not save the camera to ..." for a camera file).
Expected<CameraPath, std::string> read_camera_path(const std::filesystem::path& file);
Expected<std::monostate, std::string> write_camera_path(const std::filesystem::path& file, const CameraPath& path);
Expected<CameraKeyframe, std::string> read_camera(const std::filesystem::path& file);
Expected<std::monostate, std::string> write_camera(const std::filesystem::path& file, const CameraKeyframe& camera);

}  // namespace qorm
