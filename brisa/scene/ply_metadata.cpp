// read_ply_metadata: a minimal header scan (element names, counts and
// property sizes), then a pass over the body taking the camera elements.
#include "brisa/scene/ply_metadata.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "brisa/scene/ply_header.h"
#include "brisa/scene/ply_number_text.h"
#include "brisa/scene/byte_source.h"
#include "platform/log.h"
#include "platform/utf8_text.h"

namespace brisa {
namespace {

constexpr char kNotLittleEndianText[] = "Not a binary little-endian file";

struct ElementRow {
  std::string name;
  std::uint64_t count = 0;
  std::uint64_t row_size = 0;  // sum of the properties' bytes
  std::string list_property;   // the first list property: rows of no fixed size
};

// An unsigned decimal with an optional leading '+'; anything else gives 0.
std::uint64_t parse_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && ptr == s.data() + s.size() ? value : 0;
}

// Bytes of one value of a PLY scalar type keyword; nothing for an unknown
// keyword (which the splat reader refuses anyway).
std::optional<std::uint64_t> property_size(std::string_view keyword) {
  if (keyword == "char" || keyword == "int8" || keyword == "uchar" || keyword == "uint8") return 1;
  if (keyword == "short" || keyword == "int16" || keyword == "ushort" || keyword == "uint16") return 2;
  if (keyword == "int" || keyword == "int32" || keyword == "uint" || keyword == "uint32" || keyword == "float" ||
      keyword == "float32") {
    return 4;
  }
  if (keyword == "double" || keyword == "float64") return 8;
  return std::nullopt;
}

qorm::Expected<std::vector<ElementRow>, std::string> scan_header(BufferedReader& reader) {
  std::vector<ElementRow> elements;
  std::string line;
  std::size_t header_bytes = 0;
  for (;;) {
    auto got = reader.read_line(line, kMaxPlyHeaderLine);
    if (!got) return qorm::unexpected(std::move(got).error());
    if (*got == 0) return qorm::unexpected(std::string("Unexpected EOF in header"));
    header_bytes += *got;
    if (header_bytes > kMaxPlyHeader) return qorm::unexpected(header_too_long_text());
    if (!qorm::is_valid_utf8(line)) return qorm::unexpected(std::string(kInvalidUtf8Text));
    const std::string_view trimmed = qorm::trim_white_space(line);
    if (trimmed.size() < 8) continue;
    if (trimmed.starts_with("element ")) {
      const auto parts = qorm::split_white_space(trimmed);
      if (parts.size() >= 3) elements.push_back({std::string(parts[1]), parse_count(parts[2]), 0});
    } else if (trimmed.starts_with("property ")) {
      const auto parts = qorm::split_white_space(trimmed);
      if (parts.size() >= 3 && !elements.empty()) {
        if (parts[1] == "list") {
          if (elements.back().list_property.empty()) elements.back().list_property = std::string(parts.back());
        } else if (const auto size = property_size(parts[1])) {
          elements.back().row_size += *size;
        }
      }
    } else if (trimmed.starts_with("format ")) {
      // The body is read as little-endian binary: any other encoding would
      // give made-up camera values.
      const auto parts = qorm::split_white_space(trimmed);
      if (parts.size() < 2 || parts[1] != "binary_little_endian") return qorm::unexpected(std::string(kNotLittleEndianText));
    } else if (trimmed == "end_header") {
      return elements;
    }
  }
}

float f32_at(const std::byte* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t u32_at(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bytes taken from the start of a camera element, or 0 for other elements.
// An element whose data is shorter than that is passed over like any other.
std::size_t bytes_taken(const ElementRow& e) {
  if (e.name == "extrinsic" && e.count == 16) return 64;
  if (e.name == "intrinsic" && e.count == 9) return 36;
  if (e.name == "image_size" && e.count == 2) return 8;
  return 0;
}

void take(const ElementRow& e, const std::byte* data, PlyMetadata& meta) {
  if (e.name == "extrinsic") {
    for (std::size_t i = 0; i < 16; ++i) meta.extrinsic[i] = f32_at(data + 4 * i);
  } else if (e.name == "intrinsic") {
    for (std::size_t i = 0; i < 9; ++i) meta.intrinsic[i] = f32_at(data + 4 * i);
  } else {
    meta.image_size = {u32_at(data), u32_at(data + 4)};
  }
}

}  // namespace

qorm::Expected<PlyMetadata, std::string> read_ply_metadata(BufferedReader& reader) {
  auto elements = scan_header(reader);
  if (!elements) return qorm::unexpected(std::move(elements).error());
  PlyMetadata meta;
  for (std::size_t k = 0; k < elements->size(); ++k) {
    const ElementRow& e = (*elements)[k];
    if (!e.list_property.empty() && e.count != 0) {
      // Rows of no fixed size: what follows cannot be found without parsing
      // them, and the camera is not worth that.
      const bool camera_follows = std::any_of(elements->begin() + static_cast<std::ptrdiff_t>(k) + 1, elements->end(),
                                              [](const ElementRow& later) { return bytes_taken(later) != 0; });
      if (camera_follows) {
        qorm::log::get("qorm::ply_loader")
            ->info("Metadata: element '{}' has list property '{}' before the camera elements; using the default camera",
                   e.name, e.list_property);
        return PlyMetadata{};
      }
      break;
    }
    auto failed = [&](std::string_view text) { return qorm::unexpected("Failed reading '" + e.name + "': " + std::string(text)); };
    // A size that cannot be present is refused before any reading.
    const bool overflows = e.row_size != 0 && e.count > std::numeric_limits<std::uint64_t>::max() / e.row_size;
    const std::uint64_t size = overflows ? 0 : e.row_size * e.count;
    const auto available = reader.remaining();
    if (overflows || (available && size > *available)) return failed(kUnexpectedEndText);

    const std::size_t wanted = bytes_taken(e);
    std::array<std::byte, 64> head{};
    const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, wanted));
    if (auto error = reader.read_exact(std::span(head.data(), head_size))) return failed(*error);
    if (auto error = reader.skip_exact(size - head_size)) return failed(*error);
    if (wanted != 0 && head_size == wanted) take(e, head.data(), meta);
  }
  qorm::log::get("qorm::ply_loader")
      ->info("Metadata: image={}x{}, fx={}, fy={}", meta.image_size[0], meta.image_size[1],
             plain_float_text(meta.intrinsic[0]), plain_float_text(meta.intrinsic[4]));
  return meta;
}

qorm::Expected<PlyMetadata, std::string> read_ply_metadata(const std::filesystem::path& path,
                                                     const ReadProgress* progress) {
  auto file = FileSource::open(path);
  if (!file) return qorm::unexpected("Cannot open: " + file.error());
  CancellableSource source(*file, progress);
  BufferedReader reader(source);
  return read_ply_metadata(reader);
}

}  // namespace brisa
