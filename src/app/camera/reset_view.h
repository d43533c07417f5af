// The "Reset View" action: the camera fitted again to the current file, from
// what its load kept when the file has not changed since.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "brisa/scene/ply_metadata.h"

namespace qorm {

struct MainApp;

// A file's size and modification time, taken just before it is read.
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` now; none when it cannot be had (the file is gone).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// What the framing of a loaded file needs, kept from its load so that Reset
// View need not read the file again.
struct SceneFraming {
  std::filesystem::path path;
  FileStamp stamp;        // the file as it was read
  brisa::PlyMetadata metadata;   // as read (the defaults when unreadable)
  float radius = 1.0f;    // scene_radius of its splats
};

// Sets camera = fit_camera(metadata, scene_radius(splats)) for current_file,
// all five fields. When app.framing was kept for that file and the file's
// stamp is unchanged, its metadata and radius are used and nothing is read;
// otherwise the metadata (defaults on failure) and the splats are read again
// and app.framing is replaced by what was read. Without a current file, or
// when the splats cannot be read, nothing changes and nothing is reported.
// The GPU scene and status are not touched.
void reset_view(MainApp& app);

}  // namespace qorm
