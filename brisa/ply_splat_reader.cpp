// parse_splat_ply: the size guards and the three decoding paths (raw fast
// path, binary in either byte order, ASCII).
#include "brisa/ply_splat_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "brisa/ply_header.h"
#include "brisa/ply_memory.h"
#include "brisa/ply_number_text.h"
#include "brisa/ply_splat_record.h"
#include "platform/log.h"

namespace brisa {
namespace {

// read_binary relies on this too: it swaps bytes for big-endian files only, which is right only on
// a little-endian host.
static_assert(std::endian::native == std::endian::little, "the raw fast path copies little-endian floats");

using Result = qorm::Expected<Gaussians, ViewerError>;
using Logger = spdlog::logger;

// Room reserved when the stream cannot say how much data follows.
constexpr std::uint64_t kBlindReserve = 1024;
// Most room reserved up front for ASCII files, whose line lengths vary.
constexpr std::uint64_t kAsciiReserveLimit = 1u << 20;


// True only when a file row has the same bytes as the record's value array, so that read_raw may
// copy it whole. Order counts as well as names: the same fields declared in another order go
// through read_binary, which places each value by its slot.
bool is_standard_layout(const PlyHeader& header, const PlyElement& vertex) {
  if (header.encoding != PlyEncoding::BinaryLittleEndian) return false;
  if (vertex.properties.size() != PlySplatRecord::kFieldCount) return false;
  for (std::size_t i = 0; i < PlySplatRecord::kFieldCount; ++i) {
    const PlyProperty& p = vertex.properties[i];
    if (p.list_count || p.type != PlyScalar::Float32 || p.name != ply_splat_field_name(i)) return false;
  }
  return true;
}

// A declared property resolved once: where its value lands in the record.
struct Slot {
  // Points into the header's property list, so the header must outlive the slots and stay
  // unchanged.
  const PlyProperty* property;
  std::optional<std::size_t> field;  // none for names the record lacks
  std::size_t offset = 0;            // byte offset within a binary row
};

std::vector<Slot> resolve(const PlyElement& vertex) {
  std::vector<Slot> slots;
  std::size_t offset = 0;
  for (const PlyProperty& p : vertex.properties) {
    slots.push_back({&p, ply_splat_field_index(p.name), offset});
    // Rows are packed without alignment padding: a float, a uchar and a float land at offsets 0, 4
    // and 5.
    offset += ply_scalar_size(p.type);
  }
  return slots;
}

// A value whose name has no field in the record is dropped with a warning, and reading goes on. If
// two properties resolve to the same field, the later one in the row wins.
void store(PlySplatRecord& record, const Slot& slot, float value, Logger& warn_log) {
  if (slot.field) {
    record.values[*slot.field] = value;
  } else {
    warn_log.warn("Unknown property: {}", slot.property->name);
  }
}

template <class U>
U load(const std::byte* p, bool swap) {
  U u;
  // Packed rows can leave p unaligned for U, so the bytes are copied rather than read through a
  // cast pointer.
  std::memcpy(&u, p, sizeof u);
  if (swap) {
    if constexpr (sizeof(U) == 2) u = __builtin_bswap16(u);
    if constexpr (sizeof(U) == 4) u = __builtin_bswap32(u);
    if constexpr (sizeof(U) == 8) u = __builtin_bswap64(u);
  }
  return u;
}

// Multi-byte values are loaded as unsigned integers, swapped if needed, and only then
// reinterpreted as signed or floating point, so a float never exists with its bytes in the wrong
// order. 32-bit integers beyond 2^24 and doubles may lose precision in the conversion to float.
float decode(PlyScalar type, const std::byte* p, bool swap) {
  switch (type) {
    case PlyScalar::Int8: return static_cast<float>(static_cast<std::int8_t>(p[0]));
    case PlyScalar::UInt8: return static_cast<float>(static_cast<std::uint8_t>(p[0]));
    case PlyScalar::Int16: return static_cast<float>(static_cast<std::int16_t>(load<std::uint16_t>(p, swap)));
    case PlyScalar::UInt16: return static_cast<float>(load<std::uint16_t>(p, swap));
    case PlyScalar::Int32: return static_cast<float>(static_cast<std::int32_t>(load<std::uint32_t>(p, swap)));
    case PlyScalar::UInt32: return static_cast<float>(load<std::uint32_t>(p, swap));
    case PlyScalar::Float32: return std::bit_cast<float>(load<std::uint32_t>(p, swap));
    case PlyScalar::Float64: return static_cast<float>(std::bit_cast<double>(load<std::uint64_t>(p, swap)));
  }
  return 0.0f;
}

Result read_raw(BufferedReader& reader, std::uint64_t count, Gaussians& out) {
  PlySplatRecord record;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto buffered = reader.buffered();
    // A record wholly inside the reader's buffer is copied straight out and then consumed; one
    // that straddles the buffer's end goes through read_exact. The single record can be reused
    // because both branches overwrite all its values.
    if (buffered.size() >= sizeof record) {
      std::memcpy(record.values.data(), buffered.data(), sizeof record);
      reader.consume(sizeof record);
    } else if (auto error = reader.read_exact(std::as_writable_bytes(std::span(record.values)))) {
      return qorm::unexpected(ViewerError::io(std::move(*error)));
    }
    out.push_back(to_gaussian(record));
  }
  // out is a reference, so without the move the whole vector would be copied into the result.
  return std::move(out);
}

Result read_binary(BufferedReader& reader, const PlyElement& vertex, bool swap, std::size_t row_size,
                   Gaussians& out, Logger& warn_log) {
  const std::vector<Slot> slots = resolve(vertex);
  // One row buffer serves all vertices. row_size must be the sum of the property sizes that
  // resolve used for its offsets, or decode would read outside the row.
  std::vector<std::byte> row(row_size);
  for (std::uint64_t i = 0; i < vertex.count; ++i) {
    if (auto error = reader.read_exact(row)) return qorm::unexpected(ViewerError::io(std::move(*error)));
    PlySplatRecord record;
    for (const Slot& slot : slots) store(record, slot, decode(slot.property->type, row.data() + slot.offset, swap), warn_log);
    out.push_back(to_gaussian(record));
  }
  return std::move(out);
}

Result read_ascii(BufferedReader& reader, const PlyElement& vertex, Gaussians& out, Logger& warn_log) {
  const std::vector<Slot> slots = resolve(vertex);
  std::string line;
  for (std::uint64_t i = 0; i < vertex.count; ++i) {
    auto got = reader.read_line(line);
    if (!got) return qorm::unexpected(ViewerError::io(std::move(got).error()));
    if (!is_valid_utf8(line)) return qorm::unexpected(ViewerError::io(std::string(kInvalidUtf8Text)));
    std::string_view rest(line);
    // A carriage return is removed only together with a line feed, so a last line that ends in a
    // bare one keeps it in its final token.
    if (!rest.empty() && rest.back() == '\n') {
      rest.remove_suffix(1);
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    }
    // Tokens are cut at every single space: "1  2" holds an empty token.
    PlySplatRecord record;
    bool tokens_left = true;
    // Ends when either the slots or the tokens run out. With three slots, the line "1 2" stores
    // two values and leaves the third field as the record started; tokens beyond the last slot are
    // ignored.
    for (std::size_t k = 0; k < slots.size() && tokens_left; ++k) {
      const std::size_t space = rest.find(' ');
      const std::string_view token = rest.substr(0, space);
      // With no space left, substr has already taken the whole remainder as the last token, which
      // is still parsed and stored below.
      if (space == std::string_view::npos) {
        tokens_left = false;
      } else {
        rest.remove_prefix(space + 1);
      }
      const auto value = parse_ply_float(token);
      if (!value) return qorm::unexpected(ViewerError::vertex_property_not_found(slots[k].property->name));
      store(record, slots[k], *value, warn_log);
    }
    out.push_back(to_gaussian(record));
  }
  return std::move(out);
}

}  // namespace

// Checks the declared sizes against the data that remains, then picks one of the three decoders. A
// vertex count of zero yields an empty result, not an error.
qorm::Expected<Gaussians, ViewerError> parse_splat_ply(BufferedReader& reader) {
  auto header = read_ply_header(reader);
  if (!header) return qorm::unexpected(ViewerError::io(std::move(header).error()));
  const PlyElement* vertex = header->find("vertex");
  if (!vertex) return qorm::unexpected(ViewerError::vertex_not_found());

  const std::uint64_t count = vertex->count;
  const std::optional<std::uint64_t> available = reader.remaining();
  const bool ascii = header->encoding == PlyEncoding::Ascii;
  auto gaussian_log = qorm::log::get("brisa::gaussian");

  // Size guards, before anything is reserved.
  std::uint64_t row_size = 0;
  // Sums the fixed size of a binary row. A list's length varies from row to row, so no fixed size
  // or offsets could describe it, and binary files with one are refused unless there are no
  // vertices to read.
  for (const PlyProperty& p : vertex->properties) {
    if (!ascii && p.list_count && count > 0) {
      return qorm::unexpected(
          ViewerError::io("Expected float property, found list property '" + p.name + "'"));
    }
    row_size += ply_scalar_size(p.type);
  }
  // Only a capacity hint: the decoders append, so a low value costs reallocations, not data. For
  // ASCII, 100 remaining bytes allow at most 100 / 2 + 1 = 51 entries.
  std::uint64_t reserve = count;
  if (vertex->properties.empty()) {
    // Vertices without properties consume nothing: do not let a count spin.
    if (count > available.value_or(0)) {
      // An unknown length counts as 0 bytes here, so any non-zero count is then refused.
      return qorm::unexpected(ViewerError::io(
          "vertex element declares " + std::to_string(count) + " vertices but no properties"));
    }
  } else if (ascii) {
    // Every vertex line but the last holds at least a value and its line
    // feed; past a million the vector grows as lines actually arrive.
    reserve = std::min({count, available ? *available / 2 + 1 : kBlindReserve, kAsciiReserveLimit});
  } else {
    // Divides rather than multiplies because the product itself could wrap; past this check count
    // * row_size is exact. This branch has at least one property, which keeps the divisor above
    // zero.
    if (count > std::numeric_limits<std::uint64_t>::max() / row_size) {
      return qorm::unexpected(ViewerError::io("vertex element data size overflows 64 bits: " + std::to_string(count) +
                                              " vertices of " + std::to_string(row_size) + " bytes"));
    }
    // 100 vertices of 12 bytes need 1200 bytes, so 1199 remaining fail here, before any memory is
    // taken. Extra bytes are accepted, as other data may follow the vertices.
    if (available && count * row_size > *available) {
      gaussian_log->warn("vertex element declares {} vertices of {} bytes ({} bytes) but only {} bytes follow the header",
                         count, row_size, count * row_size, *available);
      return qorm::unexpected(ViewerError::io(std::string(kUnexpectedEndText)));
    }
    // With a known length the check above has shown that the rows fit in the data, so the full
    // count is reserved; otherwise the count is unproven and the vector grows as rows arrive.
    if (!available) reserve = std::min(count, kBlindReserve);
  }

  // Covers the reservation as well as later growth inside the decoders, turning a failed
  // allocation into an error result.
  try {
    Gaussians out;
    out.reserve(static_cast<std::size_t>(reserve));
    // Must follow the reserve, which gives the vector its storage. If the vector later outgrows
    // this block, the new one gets no such advice.
    advise_large_pages(out.data(), out.capacity() * sizeof(Gaussian));
    gaussian_log->info("Reading PLY format with {} Gaussians", count);
    if (is_standard_layout(*header, *vertex)) return read_raw(reader, count, out);
    auto warn_log = qorm::log::get("brisa::buffer::gaussian");
    if (ascii) return read_ascii(reader, *vertex, out, *warn_log);
    return read_binary(reader, *vertex, header->encoding == PlyEncoding::BinaryBigEndian,
                       static_cast<std::size_t>(row_size), out, *warn_log);
  } catch (const std::bad_alloc&) {
    return qorm::unexpected(
        ViewerError::io("out of memory reading " + std::to_string(count) + " vertices"));
  }
}

}  // namespace brisa
