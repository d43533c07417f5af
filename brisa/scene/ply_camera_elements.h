// The photograph-camera elements of a splat PLY file ("extrinsic",
// "intrinsic", "image_size"), kept as declared and as stored so that a
// written PLY file carries them unchanged. What the values mean is read
// by the camera metadata scan (ply_metadata.h); here they are only bytes.
#pragma once
#include <cstddef>
#include <vector>

#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/ply_header.h"
#include "platform/expected.h"

namespace brisa {

struct PlyRawElement {
  PlyElement declaration;       // name, row count and scalar properties, as in the source header
  std::vector<std::byte> data;  // count rows of the declared properties, little-endian
};

// Most bytes one carried element may hold: the camera elements are a few
// dozen bytes, so anything larger is not one of them and is left behind.
inline constexpr std::size_t kMaxCarriedElementBytes = 4096;

// The camera elements of the PLY file `reader` is at the start of, in file
// order: binary little-endian files only (other encodings give none), each
// element named extrinsic, intrinsic or image_size whose rows have a fixed
// size and whose data is at most kMaxCarriedElementBytes. The scan stops at
// the first element with a list property that has rows (what follows cannot
// be located). Fails with the header's error text or the read's I/O text
// ("Failed reading 'vertex': failed to fill whole buffer").
qorm::Expected<std::vector<PlyRawElement>, std::string> read_ply_camera_elements(BufferedReader& reader);

}  // namespace brisa
