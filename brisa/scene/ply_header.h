// The PLY header as the splat reader needs it, and its parser.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brisa/scene/buffered_reader.h"
#include "platform/expected.h"
#include "platform/utf8_text.h"

namespace brisa {

enum class PlyEncoding { Ascii, BinaryLittleEndian, BinaryBigEndian };

enum class PlyScalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Size of one value of `type` in the binary encodings.
std::size_t ply_scalar_size(PlyScalar type);
// The canonical keyword: "char", "uchar", ..., "float", "double".
std::string_view ply_scalar_keyword(PlyScalar type);
// The keyword of an encoding as written in the format line.
std::string_view ply_encoding_keyword(PlyEncoding encoding);

struct PlyProperty {
  std::string name;
  PlyScalar type = PlyScalar::Float32;  // the item type for lists
  std::optional<PlyScalar> list_count;  // set for list properties: the count type
};

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  std::vector<PlyProperty> properties;  // in declaration order
};

struct PlyHeader {
  PlyEncoding encoding = PlyEncoding::Ascii;
  std::uint32_t version_major = 0;
  std::uint32_t version_minor = 0;
  std::vector<PlyElement> elements;  // in order of first appearance

  // The element called exactly `name`; a name declared twice keeps the place
  // of its first declaration and the contents of its last.
  const PlyElement* find(std::string_view name) const;
};

// Longest header line and longest header read (line ends included). Real
// headers are a few KiB: a file without line ends, or one endless header,
// is refused after this much instead of being read whole.
inline constexpr std::size_t kMaxPlyHeaderLine = std::size_t{64} << 10;
inline constexpr std::size_t kMaxPlyHeader = std::size_t{1} << 20;

// The text for a header past kMaxPlyHeader: "the header is longer than
// 1048576 bytes".
std::string header_too_long_text();

// Reads header lines through "end_header", leaving `reader` at the first
// byte of the body. Fails with the I/O text of a read failure, "stream did
// not contain valid UTF-8", line_too_long_text(kMaxPlyHeaderLine),
// header_too_long_text(), or a message locating the offending line:
// "Line 3: Couldn't parse line.\n\tString: '...'\n\tError: ...".
qorm::Expected<PlyHeader, std::string> read_ply_header(BufferedReader& reader);

// Header lines are checked with the platform's UTF-8 check.
using qorm::is_valid_utf8;

// The I/O text for a line that is not valid UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

}  // namespace brisa
