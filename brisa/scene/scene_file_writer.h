// Writing a splat scene to a file so that the file under the chosen name is
// either what it was before or the whole new scene: the sink over a file
// written beside its final name, and the conversion of one scene file into
// another, for qorm-convert and the window's "Save as...".
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "brisa/scene/byte_sink.h"
#include "brisa/scene/write_progress.h"
#include "platform/expected.h"
#include "platform/files.h"

namespace brisa {

// A sink writing a temporary file beside `path` (platform::ReplacingFile):
// commit puts it in place; destroying an uncommitted sink removes it and
// leaves `path` as it was.
class FileSink final : public ByteSink {
 public:
  static qorm::Expected<FileSink, std::string> create(const std::filesystem::path& path);
  qorm::Expected<std::monostate, std::string> write(std::span<const std::byte> bytes) override;
  using ByteSink::write;
  qorm::Expected<std::monostate, std::string> commit() { return file_.commit(); }

 private:
  explicit FileSink(qorm::platform::ReplacingFile file) : file_(std::move(file)) {}
  qorm::platform::ReplacingFile file_;
};

// Reads the scene file `in` (read_splat_scene), leaves out every splat i
// whose bit (dropped_words[i / 32] >> (i % 32)) & 1 is set, and writes the
// rest to `out` in the format its name asks for (splat_format_for_output),
// with the SH degree the kept splats carry and, from a PLY source into a PLY
// file, the source's camera elements. Returns the number of splats written.
//
// `dropped_words` is empty (nothing dropped) or holds ceil(n / 32) words for
// the n splats the file holds; any other size means the file is not the one
// the words were made for: "NAME changed on disk since it was opened".
// Other failures: "unknown scene format for NAME (use .ply,
// .compressed.ply, .spz, .sog or .splat)", "Cannot open file: <system
// text>", "<format> parse error: <reader's text>" (as the scene load words
// them), the encoder's text, kCancelledText after progress->cancel(), or the
// file step's text ("renaming ... failed: ..."). On any failure nothing is
// left beside `out` and a file already at `out` is untouched. `progress`
// (may be null) counts splats written; its cancel stops the read as well as
// the write.
qorm::Expected<std::uint64_t, std::string> convert_scene_file(const std::filesystem::path& in,
                                                              const std::filesystem::path& out,
                                                              std::span<const std::uint32_t> dropped_words,
                                                              WriteProgress* progress);

}  // namespace brisa
