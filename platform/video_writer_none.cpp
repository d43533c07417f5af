// A build without FFmpeg: no MP4 files.
#include "platform/video_writer.h"

namespace qorm::platform {

// Provides the writer's interface without an encoder: create returns the same error for any file
// and settings, so it never yields a writer, and the other methods only satisfy the class
// declaration. State is empty but must be defined, because unique_ptr can delete only a complete
// type.
struct VideoWriter::State {};

bool video_export_available() { return false; }

Expected<VideoWriter, std::string> VideoWriter::create(const std::filesystem::path&, const VideoSettings&) {
  return unexpected(std::string(kVideoUnavailableText));
}

Expected<std::monostate, std::string> VideoWriter::add_frame(std::span<const std::uint8_t>) {
  return unexpected(std::string(kVideoUnavailableText));
}

Expected<std::monostate, std::string> VideoWriter::finish() { return unexpected(std::string(kVideoUnavailableText)); }

std::uint64_t VideoWriter::frames() const { return 0; }

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoWriter::VideoWriter(VideoWriter&&) noexcept = default;
VideoWriter& VideoWriter::operator=(VideoWriter&&) noexcept = default;
VideoWriter::~VideoWriter() = default;

}  // namespace qorm::platform
