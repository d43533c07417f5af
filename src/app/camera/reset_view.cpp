// The "Reset View" action, declared in reset_view.h.
#include "app/camera/reset_view.h"

#include "app/scene/load_gaussians.h"
#include "app/main_app.h"
#include "app/camera/scene_framing.h"
#include "ply_loader.h"

namespace qorm {

void reset_view(MainApp& app) {
  if (!app.current_file) return;
  auto metadata = read_scene_metadata(*app.current_file);
  auto splats = load_gaussians(*app.current_file);
  if (!splats) return;
  app.camera = fit_camera(metadata ? *metadata : PlyMetadata{}, scene_radius(*splats));
}

}  // namespace qorm
