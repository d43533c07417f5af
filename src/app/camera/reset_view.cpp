// The "Reset View" action and its framing cache, declared in reset_view.h.
#include "app/camera/reset_view.h"

#include <system_error>

#include "app/camera/scene_framing.h"
#include "app/main_app.h"
#include "app/scene/load_gaussians.h"

namespace qorm {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  stamp.modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return stamp;
}

void reset_view(MainApp& app) {
  if (!app.current_file) return;
  const std::filesystem::path& path = *app.current_file;
  const std::optional<FileStamp> stamp = file_stamp(path);
  if (app.framing && stamp && app.framing->path == path && app.framing->stamp == *stamp) {
    app.camera = fit_camera(app.framing->metadata, app.framing->radius);
    return;
  }
  // The file changed (or nothing was kept): read it again, as its load did.
  auto metadata = read_scene_metadata(path);
  auto splats = load_packed_gaussians(path);
  if (!splats) return;
  SceneFraming framing{path, stamp.value_or(FileStamp{}), metadata ? *metadata : brisa::PlyMetadata{},
                       scene_radius(splats->span())};
  app.camera = fit_camera(framing.metadata, framing.radius);
  if (stamp) {
    app.framing = std::move(framing);
  } else {
    app.framing.reset();
  }
}

}  // namespace qorm
