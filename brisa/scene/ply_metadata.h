// The photograph camera a splat PLY file may carry (elements "extrinsic",
// "intrinsic", "image_size"), and the scan that finds it.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/read_progress.h"
#include "platform/expected.h"

namespace brisa {

struct PlyMetadata {
  // Scene to photograph-camera transform, 4 x 4, row-major as stored.
  std::array<float, 16> extrinsic{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Camera matrix, 3 x 3 row-major: [0] fx and [4] fy in pixels, [2] and [5]
  // the principal point, [8] 1.
  std::array<float, 9> intrinsic{500, 0, 256, 0, 500, 256, 0, 0, 1};
  std::array<std::uint32_t, 2> image_size{512, 512};  // width, height in pixels

  bool operator==(const PlyMetadata&) const = default;
};

// Scans the PLY file at `path` for the camera elements; values the file does
// not supply keep their defaults. Logs "Metadata: image=WxH, fx=.., fy=.."
// (info, "qorm::ply_loader"). Errors: "Cannot open: <system text>" (also
// "Cannot open: Not a regular file" for a FIFO or a device), "Unexpected EOF
// in header", "stream did not contain valid UTF-8", "Not a binary
// little-endian file" (a format line naming ASCII or big-endian), "Failed
// reading '<element>': <I/O text>". Callers use the defaults on error.
// With `progress`, a cancel stops the scan: its next read or skip fails with
// kCancelledText ("Failed reading '<element>': Cancelled"). The scan
// reads at most the header (kMaxPlyHeader) and the camera elements;
// other data is passed over.
qorm::Expected<PlyMetadata, std::string> read_ply_metadata(const std::filesystem::path& path,
                                                     const ReadProgress* progress = nullptr);

// The same scan over a stream positioned at the start of the file. Element
// data sizes are checked against reader.remaining() (when known) before
// reading; data is passed over, never buffered whole.
qorm::Expected<PlyMetadata, std::string> read_ply_metadata(BufferedReader& reader);

}  // namespace brisa
