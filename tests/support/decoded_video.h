// MP4 files read back for the tests through FFmpeg's own libraries: every
// frame of the best video stream, decoded as a player decodes it (frames
// the file's edit list leaves out are dropped) and turned back into RGBA.
// Built only where the build has FFmpeg (the library qorm_test_video).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qorm::test {

struct DecodedVideo {
  int width = 0, height = 0;  // pixels, of the frames
  // One entry per frame in presentation order: RGBA8, 4 * width bytes per
  // row, top row first, alpha 255; read as BT.709 limited range.
  std::vector<std::vector<std::uint8_t>> frames;
  std::string error;  // "" when the whole file was read, else "cannot open" or "no video stream"
};

DecodedVideo decode_video(const std::filesystem::path& file);

}  // namespace qorm::test
