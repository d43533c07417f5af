// read_ply_camera_elements: the header, then a pass over the body keeping
// the camera elements' bytes and skipping the rest.
#include "brisa/scene/ply_camera_elements.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace brisa {
namespace {

// Finds the camera elements by walking the binary body in header order, because an element's place
// follows from the sizes of those before it. read_ply_camera_elements has read_ply_header bring
// the reader to the body, computes each element's size from its declaration, then copies or skips
// that many bytes.
bool is_camera_element(std::string_view name) {
  return name == "extrinsic" || name == "intrinsic" || name == "image_size";
}

}  // namespace

qorm::Expected<std::vector<PlyRawElement>, std::string> read_ply_camera_elements(BufferedReader& reader) {
  auto header = read_ply_header(reader);
  if (!header) return qorm::unexpected(std::move(header).error());
  std::vector<PlyRawElement> kept;
  if (header->encoding != PlyEncoding::BinaryLittleEndian) return kept;
  for (const PlyElement& e : header->elements) {
    // Such an element takes no bytes in the body, so even a list property in it does not end the
    // scan.
    if (e.count == 0) continue;
    const bool has_list = std::any_of(e.properties.begin(), e.properties.end(),
                                      [](const PlyProperty& p) { return p.list_count.has_value(); });
    if (has_list) break;
    std::uint64_t row = 0;
    for (const PlyProperty& p : e.properties) row += ply_scalar_size(p.type);
    const auto failed = [&](std::string_view text) {
      return qorm::unexpected("Failed reading '" + e.name + "': " + std::string(text));
    };
    // Tests by division before multiplying: with 8-byte rows, a count of 2^61 would wrap to 0. An
    // element without properties has row 0, which must not be a divisor.
    if (row != 0 && e.count > std::numeric_limits<std::uint64_t>::max() / row) return failed(kUnexpectedEndText);
    const std::uint64_t size = row * e.count;
    // Refuses an oversized count before any read; when remaining() gives no value, the read or
    // skip below has to fail instead.
    if (const auto available = reader.remaining(); available && size > *available) return failed(kUnexpectedEndText);
    if (is_camera_element(e.name) && size <= kMaxCarriedElementBytes) {
      PlyRawElement element{e, std::vector<std::byte>(static_cast<std::size_t>(size))};
      if (auto error = reader.read_exact(element.data)) return failed(*error);
      kept.push_back(std::move(element));
    } else if (auto error = reader.skip_exact(size)) {
      return failed(*error);
    }
  }
  return kept;
}

}  // namespace brisa
