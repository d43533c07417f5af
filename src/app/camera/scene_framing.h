// Framing a freshly loaded scene: its radius and the camera fitted to the
// photograph camera carried by the file (or the default metadata).
#pragma once
#include "app/camera/camera_state.h"
#include <span>

#include "brisa/gaussian.h"
#include "brisa/packing.h"

namespace qorm {

struct PlyMetadata;  // ply_loader.h

// Half the diagonal of the splat positions' bounding box, at least 0.1.
// Far floaters are left out: a splat farther from the per-axis median than
// twice the distance that 99% of the splats keep to it does not count, so a
// few far splats leave the radius of the rest unchanged (scenes of fewer than
// 100 splats keep them all). NaN and infinite coordinates are skipped axis by
// axis; an axis without any number spans nothing. A scene without splats, or
// whose positions are all NaN or infinite, gives 1.0.
float scene_radius(const brisa::Gaussians& splats);
// The same from the splats' packed form (the positions are kept as loaded).
float scene_radius(std::span<const brisa::PackedGaussian> splats);

// The camera that sees the scene from the photograph's point of view:
// view = diag(1, -1, -1, 1) × extrinsic (row-major in the metadata),
// fov_y = 2·atan(H / (2·fy)), aspect = W / H, z_far = max(20·radius, 100),
// z_near = 0.0001·z_far. Values are taken as given: degenerate metadata
// (zero height or focal length) gives a degenerate camera.
CameraState fit_camera(const PlyMetadata& metadata, float radius);

}  // namespace qorm
