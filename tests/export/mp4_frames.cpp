// mp4-frames FILE: prints "N frames WxH, mean colour R G B" for the frames
// the file decodes to (as a player shows them: tests/support/decoded_video.h;
// the mean over all their pixels, 0 to 255 per channel, one decimal), or
// "Error: ..." on the error stream with exit code 1. For scripts that check
// a video made by another program, such as the Windows stage's
// qorm-render.exe.
#include <array>
#include <cstdio>

#include "decoded_video.h"
#include "platform/path_text.h"
#include "platform/program_start.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = qorm::platform::start_program(argc, argv);
  if (args.size() != 2) {
    std::fprintf(stderr, "Usage: mp4-frames FILE.mp4\n");
    return 1;
  }
  const qorm::test::DecodedVideo video = qorm::test::decode_video(qorm::path_from_utf8(args[1]));
  if (!video.error.empty()) {
    std::fprintf(stderr, "Error: %s: %s\n", args[1].c_str(), video.error.c_str());
    return 1;
  }
  std::array<double, 3> sum{};
  double pixels = 0;
  for (const auto& frame : video.frames) {
    for (std::size_t i = 0; i < frame.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) sum[c] += frame[i + c];
    pixels += double(frame.size() / 4);
  }
  if (pixels > 0)
    for (double& s : sum) s /= pixels;
  std::printf("%zu frames %dx%d, mean colour %.1f %.1f %.1f\n", video.frames.size(), video.width, video.height, sum[0],
              sum[1], sum[2]);
  return 0;
}
