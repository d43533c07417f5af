// Framing a freshly loaded scene: its radius and the camera fitted to the
// photograph camera carried by the file (or the default metadata).
#pragma once
#include "app/camera/camera_state.h"
#include <span>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/packing.h"

namespace brisa {
struct PlyMetadata;  // brisa/scene/ply_metadata.h
}

namespace qorm {

// Half the diagonal of the splat positions' bounding box, at least 0.1.
// Far floaters are left out: a splat farther from the per-axis median than
// twice the distance that 90% of the splats keep to it does not count, so
// far splats (up to about a tenth of the scene) leave the radius of the rest
// unchanged (scenes of fewer than 10 splats keep them all). Computed in
// double and at most 1e36 (coordinates near the float range give a finite
// radius); median and rank are taken over an even spread of at most 2^20
// splats, so memory stays bounded. NaN and infinite coordinates are skipped
// axis by axis; an axis without any number spans nothing. A scene without
// splats, or whose positions are all NaN or infinite, gives 1.0.
float scene_radius(const brisa::Gaussians& splats);
// The same from the splats' packed form (the positions are kept as loaded).
float scene_radius(std::span<const brisa::PackedGaussian> splats);

// The camera that sees the scene from the photograph's point of view:
// view = diag(1, -1, -1, 1) × extrinsic (row-major in the metadata),
// fov_y = 2·atan(H / (2·fy)), aspect = W / H, z_far = max(20·radius, 100),
// z_near = 0.0001·z_far. Degenerate elements are replaced by the defaults
// of brisa::PlyMetadata, with one warning naming them ("qorm::camera"): an
// extrinsic with a value that is not finite, a row of the rotation part of
// squared length outside 1e-6 to 1e6, or a translation longer than z_far; an fy that is not finite or
// gives a field of view outside 0.01 to 3.1 radians; an image size with a
// side of 0 or above 65536 or an aspect outside 1/100 to 100.
CameraState fit_camera(const brisa::PlyMetadata& metadata, float radius);

}  // namespace qorm
