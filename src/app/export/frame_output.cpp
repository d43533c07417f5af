// Frame outputs: the name's two forms, the PNG files and the MP4 written
// beside its final name, and the clean-up of an output left unfinished.
#include "app/export/frame_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8  // on Windows the file name is UTF-8, opened as UTF-16
#include <stb/stb_image_write.h>

#include "platform/path_text.h"

namespace qorm {

namespace {

// Parses an output name and writes frames either into one MP4 or into numbered PNG files. A name
// goes through parse_frame_output_name, open prepares the output, write takes the frames in order,
// and finish completes it. Until finish succeeds the object owns what it has written, and its
// destructor deletes those files. A move therefore hands that ownership over, so that just one
// object cleans up.
bool ends_with_lower(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - std::ptrdiff_t(ending.size()),
                    [](char e, char t) { return e == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

Expected<FrameOutputName, std::string> parse_frame_output_name(std::string_view text) {
  auto refused = [&] {
    return unexpected("the output must be an .mp4 file or a PNG pattern such as frames/%05d.png (got \"" +
                      std::string(text) + "\")");
  };
  FrameOutputName name;
  name.text = std::string(text);
  // An .mp4 name containing '%' falls through to the .png test and is refused there.
  if (ends_with_lower(text, ".mp4") && text.find('%') == std::string_view::npos) {
    name.mp4 = true;
    return name;
  }
  if (!ends_with_lower(text, ".png")) return refused();
  const std::size_t percent = text.find('%');
  // Exactly one '%' is allowed, so the pattern has a single place for the number.
  if (percent == std::string_view::npos || text.find('%', percent + 1) != std::string_view::npos) return refused();
  std::size_t at = percent + 1;
  // "%05d" gives digits 5. A zero must be followed by 1 to 9, so "%0d" and "%00d" are refused, and
  // "%5d" fails the 'd' test below.
  if (at < text.size() && text[at] == '0') {
    ++at;
    if (at >= text.size() || text[at] < '1' || text[at] > '9') return refused();
    name.digits = text[at] - '0';
    ++at;
  }
  if (at >= text.size() || text[at] != 'd') return refused();
  name.prefix = std::string(text.substr(0, percent));
  name.suffix = std::string(text.substr(at + 1));
  return name;
}

std::string png_frame_name(const FrameOutputName& name, std::uint64_t index) {
  std::string number = std::to_string(index);
  // Padding is a minimum width: with 5 digits, 42 becomes 00042 and 123456 stays whole. The test
  // also keeps the unsigned subtraction from wrapping.
  if (number.size() < std::size_t(name.digits)) number.insert(0, std::size_t(name.digits) - number.size(), '0');
  return name.prefix + number + name.suffix;
}

FrameOutput::FrameOutput(FrameOutputName name, std::uint32_t width, std::uint32_t height)
    : name_(std::move(name)), width_(width), height_(height) {}

FrameOutput::FrameOutput(FrameOutput&& other) noexcept
    : name_(std::move(other.name_)),
      width_(other.width_),
      height_(other.height_),
      video_(std::move(other.video_)),
      partial_(std::move(other.partial_)),
      written_(std::move(other.written_)),
      frames_(other.frames_),
      finished_(other.finished_) {
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  other.video_.reset();
  other.partial_.clear();
  other.written_.clear();
  other.finished_ = true;  // nothing of its own left to remove
}

Expected<FrameOutput, std::string> FrameOutput::open(const FrameOutputName& name, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t fps) {
  // Built before the checks; an early return destroys it, which removes nothing while no path is
  // recorded.
  FrameOutput output(name, width, height);
  if (name.mp4) {
    if (!platform::video_export_available()) return unexpected(std::string(platform::kVideoUnavailableText));
    const std::filesystem::path final_path = path_from_utf8(name.text);
    std::error_code ec;
    const std::filesystem::path folder = final_path.parent_path();
    // An empty folder means a bare file name in the current directory. The error_code overload
    // reports a failed lookup as false instead of throwing.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      return unexpected("cannot write \"" + name.text + "\": the folder does not exist");
    // Recorded before the writer is created, so a file left by a failed create can be removed.
    output.partial_ = path_from_utf8(name.text + ".partial");
    auto video = platform::VideoWriter::create(output.partial_, platform::VideoSettings{width, height, fps});
    if (!video) {
      output.remove_written();
      return unexpected(std::move(video).error());
    }
    output.video_.emplace(std::move(*video));
  }
  return output;
}

Expected<std::monostate, std::string> FrameOutput::write(std::span<const std::uint8_t> rgba) {
  if (video_) {
    auto added = video_->add_frame(rgba);
    if (!added) return added;
  } else {
    const std::string file = png_frame_name(name_, frames_);
    // Counted before the write: a half-written file is removed too.
    written_.push_back(path_from_utf8(file));
    // The 4 is the channel count (RGBA) and the last argument the bytes per row; a return of 0
    // means failure.
    if (stbi_write_png(file.c_str(), int(width_), int(height_), 4, rgba.data(), int(width_ * 4)) == 0)
      return unexpected("cannot write \"" + file + "\"");
  }
  // Reached only after a successful write, so a failed frame does not advance the number.
  ++frames_;
  return std::monostate{};
}

Expected<std::monostate, std::string> FrameOutput::finish() {
  if (video_) {
    auto done = video_->finish();
    // The writer is destroyed before the rename, on failure too, so it no longer holds the file
    // when it is renamed or removed.
    video_.reset();
    if (!done) return done;
    std::error_code ec;
    std::filesystem::rename(partial_, path_from_utf8(name_.text), ec);
    // Returning here leaves finished_ false, so the destructor still removes the partial file.
    if (ec) return unexpected("cannot write \"" + name_.text + "\": " + ec.message());
  }
  finished_ = true;
  return std::monostate{};
}

void FrameOutput::remove_written() {
  video_.reset();  // closes the file before it goes
  // Removal errors go into ec and are ignored, since this also runs from the destructor, where an
  // exception would end the program.
  std::error_code ec;
  if (!partial_.empty()) std::filesystem::remove(partial_, ec);
  // A folder in a frame's place (what made its write fail) is not ours.
  for (const auto& file : written_)
    if (!std::filesystem::is_directory(file, ec)) std::filesystem::remove(file, ec);
  written_.clear();
}

FrameOutput::~FrameOutput() {
  // After a successful finish the files belong to the user and stay; a moved-from object is marked
  // finished as well.
  if (!finished_) remove_written();
}

}  // namespace qorm
