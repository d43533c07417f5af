// Where the frames of a camera-path video go, written as they are drawn:
// an MP4 file (platform/video_writer.h) or a numbered PNG sequence. An
// output that is not finished (an error, a stop) removes what it wrote.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.h"
#include "platform/video_writer.h"

namespace qorm {

// An output as the user names it: "film.mp4" (any case of ".mp4") or a
// pattern with one "%d" or "%0Nd" (N 1 to 9) ending in ".png" (any case),
// "frames/%05d.png" -> frames/00000.png, frames/00001.png, ...
struct FrameOutputName {
  std::string text;           // as given, UTF-8
  bool mp4 = false;
  std::string prefix, suffix;  // a PNG pattern's text before and after the number
  int digits = 0;              // a PNG pattern's zero padding (0: none)
};

// Error: "the output must be an .mp4 file or a PNG pattern such as
// frames/%05d.png (got \"X\")".
Expected<FrameOutputName, std::string> parse_frame_output_name(std::string_view text);
// The file of frame `index` of a PNG pattern ("frames/00042.png").
std::string png_frame_name(const FrameOutputName& name, std::uint64_t index);

class FrameOutput {
 public:
  // Starts an output of width x height frames at `fps`. An MP4 is written
  // to "NAME.partial" beside NAME and renamed over NAME by finish(), so a
  // failed export leaves an older NAME as it was. PNG files are written as
  // frames come. Errors: the video writer's ("MP4 needs an even width and
  // height (got 161x90)", platform::kVideoUnavailableText, ...).
  static Expected<FrameOutput, std::string> open(const FrameOutputName& name, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t fps);

  // The next frame: RGBA8, 4 * width bytes per row, top row first.
  // Error for a PNG: "cannot write \"frames/00003.png\"".
  Expected<std::monostate, std::string> write(std::span<const std::uint8_t> rgba);
  // Completes the output (MP4: the index, the rename). After a failure the
  // output is removed as by the destructor.
  Expected<std::monostate, std::string> finish();

  // Without a successful finish(): removes the partial MP4, or every PNG
  // file this output wrote (files it never reached are left alone).
  ~FrameOutput();
  FrameOutput(FrameOutput&&) noexcept;
  FrameOutput& operator=(FrameOutput&&) = delete;

 private:
  FrameOutput(FrameOutputName name, std::uint32_t width, std::uint32_t height);
  void remove_written();

  FrameOutputName name_;
  std::uint32_t width_ = 0, height_ = 0;
  std::optional<platform::VideoWriter> video_;
  std::filesystem::path partial_;               // the MP4 being written
  std::vector<std::filesystem::path> written_;  // PNG files written so far
  std::uint64_t frames_ = 0;
  bool finished_ = false;
};

}  // namespace qorm
