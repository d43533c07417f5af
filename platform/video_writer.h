// MP4 files of H.264 video, written one frame at a time as frames are drawn
// (nothing is held back but the encoder's own look-ahead): FFmpeg's
// libavformat, libavcodec with libx264 and libswscale. Platform-level I/O
// beside files.h, so the tools and the window's export share it.
//
// Builds without FFmpeg (QORM_VIDEO_EXPORT off, or no FFmpeg found) keep
// this header; there video_export_available() is false and create() fails
// with kVideoUnavailableText.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "platform/expected.h"

namespace qorm::platform {

inline constexpr const char* kVideoUnavailableText = "MP4 export is not available in this build";

// True when this build writes MP4 files.
bool video_export_available();

struct VideoSettings {
  std::uint32_t width = 0;   // pixels; even (4:2:0 chroma)
  std::uint32_t height = 0;  // pixels; even
  std::uint32_t fps = 30;    // frames per second, 1 to 1000
  int crf = 18;              // x264 constant rate factor: 18 is visually lossless for most scenes
};

class VideoWriter {
 public:
  // Creates (or truncates) `file` and writes the MP4 header: H.264 (High,
  // yuv420p, BT.709 limited range, x264 preset "medium" at settings.crf),
  // frame duration 1 / fps, the index at the front ("faststart") once
  // finished. Errors: "MP4 needs an even width and height (got 161x90)",
  // "the frame rate must be 1 to 1000 (got 0)", "cannot write \"F\": <reason>",
  // "the H.264 encoder (libx264) is not available", "encoding failed: <reason>".
  static Expected<VideoWriter, std::string> create(const std::filesystem::path& file, const VideoSettings& settings);

  // Converts and encodes the next frame: RGBA8, 4 * width bytes per row, top
  // row first, exactly width * height * 4 bytes (asserted). The alpha is
  // dropped.
  Expected<std::monostate, std::string> add_frame(std::span<const std::uint8_t> rgba);
  // Drains the encoder, writes the index and closes the file. A writer
  // destroyed before finish() closes the file as it is, unplayable: the
  // caller removes it.
  Expected<std::monostate, std::string> finish();
  std::uint64_t frames() const;  // added so far

  VideoWriter(VideoWriter&&) noexcept;
  VideoWriter& operator=(VideoWriter&&) noexcept;
  ~VideoWriter();

 private:
  struct State;
  explicit VideoWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qorm::platform
