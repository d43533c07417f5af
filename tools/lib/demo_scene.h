// The demo scene: a deterministic little still life of coloured, anisotropic
// splats with view-dependent colour, framed by a photograph camera at the
// origin looking along +Z (x right, y down).
#pragma once
#include <cstdint>

#include "brisa/scene/ply_splat_record.h"
#include "ply_writer.h"

namespace qorm::tools {

// Splat `index` of a scene of `count` splats made from `seed`. The same
// arguments give the same record on every machine. The scene lies within
// about 3 units of (0, 0, 4).
brisa::PlySplatRecord demo_splat(std::uint64_t index, std::uint64_t count, std::uint64_t seed);

// The camera the scene is framed for: identity extrinsic, a 1280 x 720
// photograph with focal length 900 pixels.
PlyCamera demo_camera();

}  // namespace qorm::tools
