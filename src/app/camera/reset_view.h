// The "Reset View" action: the camera fitted again to the current file.
#pragma once

namespace qorm {

struct MainApp;

// Reads the metadata (defaults on failure) and all splats of current_file
// again and sets camera = fit_camera(metadata, scene_radius(splats)), all
// five fields. Without a current file, or when the splats cannot be read,
// nothing changes and nothing is reported. The GPU scene and status are not
// touched.
void reset_view(MainApp& app);

}  // namespace qorm
