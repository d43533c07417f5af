// FileSink and convert_scene_file: read, drop, choose the format, write
// beside the output's name, then rename over it.
#include "brisa/scene/scene_file_writer.h"

#include <cstddef>

#include "brisa/scene/ply_camera_elements.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_scene_reader.h"
#include "platform/path_text.h"
#include "platform/utf8_text.h"

namespace brisa {
namespace {

// Converts one scene file into another through a complete in-memory copy of the splats. The output
// name is checked first, then the input is read and closed, the marked splats are squeezed out,
// and the rest goes through the chosen encoder into a FileSink. The output changes only at the
// final commit, so each earlier return leaves it alone.
std::string name_of(const std::filesystem::path& path) { return qorm::path_to_utf8(path.filename()); }

// The camera elements of the PLY file at `path`; none for other files, and
// when it cannot be read again (the camera is optional).
std::vector<PlyRawElement> camera_elements_of(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return {};
  BufferedReader reader(*file);
  auto elements = read_ply_camera_elements(reader);
  return elements ? std::move(*elements) : std::vector<PlyRawElement>{};
}

}  // namespace

qorm::Expected<FileSink, std::string> FileSink::create(const std::filesystem::path& path) {
  auto file = qorm::platform::ReplacingFile::create(path);
  if (!file) return qorm::unexpected(std::move(file).error());
  return FileSink(std::move(*file));
}

qorm::Expected<std::monostate, std::string> FileSink::write(std::span<const std::byte> bytes) {
  return file_.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

qorm::Expected<std::uint64_t, std::string> convert_scene_file(const std::filesystem::path& in,
                                                              const std::filesystem::path& out,
                                                              std::span<const std::uint32_t> dropped_words,
                                                              WriteProgress* progress) {
  const auto format = splat_format_for_output(out);
  if (!format) {
    return qorm::unexpected("unknown scene format for " + name_of(out) +
                            " (use .ply, .compressed.ply, .spz, .sog or .splat)");
  }
  Gaussians gaussians;
  {
    // This block ends the input's lifetime before the output is created.
    auto file = FileSource::open(in);
    if (!file) return qorm::unexpected(qorm::escape_control_bytes("Cannot open file: " + file.error()));
    CancellableSource source(*file, progress);
    auto read = read_splat_scene(source, qorm::path_to_utf8(in.extension()));
    // A cancel reaches the parser as a failed read, so it is tested before the failure is worded
    // as a parse error.
    if (!read && progress && progress->cancelled()) return qorm::unexpected(std::string(kCancelledText));
    if (!read) {
      return qorm::unexpected(qorm::escape_control_bytes(std::string(splat_format_name(read.error().format)) +
                                                         " parse error: " + read.error().error.message()));
    }
    gaussians = std::move(*read);
  }
  if (!dropped_words.empty()) {
    // Rounds up to whole words: 33 splats need (33 + 31) / 32 = 2 words.
    if (dropped_words.size() != (gaussians.size() + 31) / 32) {
      return qorm::unexpected(name_of(in) + " changed on disk since it was opened");
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < gaussians.size(); ++i) {
      // Compacts in place and keeps the order; kept never passes i, so no unread splat is
      // overwritten.
      if (!((dropped_words[i / 32] >> (i % 32)) & 1u)) gaussians[kept++] = gaussians[i];
    }
    gaussians.resize(kept);
  }
  if (progress && progress->cancelled()) return qorm::unexpected(std::string(kCancelledText));

  SceneWriteOptions options;
  // Measured after the drop, so bands that only dropped splats used are not written.
  options.sh_degree = scene_sh_degree(gaussians);
  options.progress = progress;
  // Reads the input a second time, which has to happen before commit in case both paths name the
  // same file.
  if (*format == SplatFormat::Ply) options.ply_extra_elements = camera_elements_of(in);
  auto sink = FileSink::create(out);
  if (!sink) return qorm::unexpected(std::move(sink).error());
  // Returning here destroys the uncommitted sink, which discards the partial output.
  if (auto written = write_splat_scene(*format, gaussians, options, *sink); !written) {
    return qorm::unexpected(std::move(written).error());
  }
  if (auto committed = sink->commit(); !committed) return qorm::unexpected(std::move(committed).error());
  return static_cast<std::uint64_t>(gaussians.size());
}

}  // namespace brisa
