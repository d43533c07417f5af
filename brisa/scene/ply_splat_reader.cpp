// parse_splat_ply: the size guards and the three decoding paths (raw fast
// path, binary in either byte order, ASCII).
#include "brisa/scene/ply_splat_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "brisa/scene/ply_block_pipeline.h"
#include "brisa/scene/ply_header.h"
#include "brisa/scene/ply_memory.h"
#include "brisa/scene/ply_number_text.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/ply_record_packing.h"
#include "brisa/scene/ply_splat_record.h"
#include "platform/log.h"

namespace brisa {
namespace {

static_assert(std::endian::native == std::endian::little, "the raw fast path copies little-endian floats");

using Logger = spdlog::logger;

// Room reserved when the stream cannot say how much data follows.
constexpr std::uint64_t kBlindReserve = 1024;
// Most room reserved up front for ASCII files, whose line lengths vary.
constexpr std::uint64_t kAsciiReserveLimit = 1u << 20;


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
  const PlyProperty* property;
  std::optional<std::size_t> field;  // none for names the record lacks
  std::size_t offset = 0;            // byte offset within a binary row
};

// The k of a property named "f_rest_<k>" (decimal digits, no sign).
std::optional<std::uint64_t> rest_index(std::string_view name) {
  constexpr std::string_view kPrefix = "f_rest_";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > kPrefix.size() + 9) {
    return std::nullopt;
  }
  std::uint64_t k = 0;
  for (const char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    k = k * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return k;
}

// Higher-order SH coefficients per colour channel, read from how many
// "f_rest_<k>" properties the vertex declares: 0, 9, 24 or 45 for degrees 0
// to 3. Each channel's coefficients are stored one after the other (all of
// red, then green, then blue) at every degree, and every k must be below the
// count. A degree below 3 leaves the record's higher coefficients zero.
qorm::Expected<std::size_t, ViewerError> rest_per_channel(const PlyElement& vertex) {
  std::uint64_t count = 0;
  std::uint64_t largest = 0;
  for (const PlyProperty& p : vertex.properties) {
    if (const auto k = rest_index(p.name)) {
      ++count;
      largest = std::max(largest, *k);
    }
  }
  if (count != 0 && count != 9 && count != 24 && count != 45) {
    return qorm::unexpected(ViewerError(ViewerError::Kind::RestPropertyCount, count));
  }
  if (count != 0 && largest >= count) {
    return qorm::unexpected(ViewerError(ViewerError::Kind::RestPropertyOutOfRange, largest, count));
  }
  return static_cast<std::size_t>(count / 3);
}

// The record field of property `name` in a file with `per_channel`
// higher-order coefficients per channel.
std::optional<std::size_t> field_of(std::string_view name, std::size_t per_channel) {
  if (const auto k = rest_index(name); k && per_channel > 0) {
    const std::size_t channel = static_cast<std::size_t>(*k) / per_channel;
    const std::size_t coefficient = static_cast<std::size_t>(*k) % per_channel;
    return PlySplatRecord::kFrest + channel * 15 + coefficient;
  }
  return ply_splat_field_index(name);
}

// Resolves every declared property once. Each name the record lacks is
// logged once ("Unknown property: red") when there are vertices to read.
std::vector<Slot> resolve(const PlyElement& vertex, std::size_t per_channel, Logger& warn_log) {
  std::vector<Slot> slots;
  std::vector<std::string_view> unknown;
  std::size_t offset = 0;
  for (const PlyProperty& p : vertex.properties) {
    slots.push_back({&p, field_of(p.name, per_channel), offset});
    offset += ply_scalar_size(p.type);
    if (!slots.back().field && std::find(unknown.begin(), unknown.end(), p.name) == unknown.end()) {
      unknown.push_back(p.name);
    }
  }
  if (vertex.count > 0) {
    for (const std::string_view name : unknown) warn_log.warn("Unknown property: {}", name);
  }
  return slots;
}

void store(PlySplatRecord& record, const Slot& slot, float value) {
  if (slot.field) record.values[*slot.field] = value;
}

// A PLY of the packed "compressed" splat layout: a "chunk" element of
// per-chunk ranges and vertices of packed unsigned integers ("packed_position"
// and so on). Not read yet: its vertices would decode as garbage.
bool is_compressed_splat_ply(const PlyHeader& header, const PlyElement& vertex) {
  if (!header.find("chunk")) return false;
  return std::any_of(vertex.properties.begin(), vertex.properties.end(),
                     [](const PlyProperty& p) { return p.name.starts_with("packed_"); });
}

// Bytes taken by the elements declared before `vertex`, which the reader
// passes over. Their size must be fixed: binary data without list
// properties. Saturates at the largest 64-bit value, which no data holds.
qorm::Expected<std::uint64_t, ViewerError> leading_bytes(const PlyHeader& header, const PlyElement& vertex) {
  std::uint64_t total = 0;
  for (const PlyElement& e : header.elements) {
    if (&e == &vertex) break;
    if (e.count == 0) continue;
    if (header.encoding == PlyEncoding::Ascii) {
      return qorm::unexpected(ViewerError(ViewerError::Kind::LeadingElementInAscii, e.name));
    }
    std::uint64_t row = 0;
    for (const PlyProperty& p : e.properties) {
      if (p.list_count) {
        return qorm::unexpected(ViewerError(ViewerError::Kind::LeadingElementWithList, e.name, p.name));
      }
      row += ply_scalar_size(p.type);
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bytes = row != 0 && e.count > kMax / row ? kMax : e.count * row;
    total = bytes > kMax - total ? kMax : total + bytes;
  }
  return total;
}

template <class U>
U load(const std::byte* p, bool swap) {
  U u;
  std::memcpy(&u, p, sizeof u);
  if (swap) {
    if constexpr (sizeof(U) == 2) u = __builtin_bswap16(u);
    if constexpr (sizeof(U) == 4) u = __builtin_bswap32(u);
    if constexpr (sizeof(U) == 8) u = __builtin_bswap64(u);
  }
  return u;
}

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

// Where decoded vertices go. A sink is started once the count is known and
// the size guards have passed (`exact`: the data is known to hold them), takes
// vertex i with put(i, record), in order unless parallel() says that distinct
// vertices may be put from two threads at once, and is finished at the end.
class GaussianSink {
 public:
  void start(std::uint64_t, std::uint64_t reserve, bool) {
    out_.reserve(static_cast<std::size_t>(reserve));
    advise_large_pages(out_.data(), out_.capacity() * sizeof(Gaussian));
  }
  bool parallel() const { return false; }
  void put(std::uint64_t, const PlySplatRecord& record) { out_.push_back(to_gaussian(record)); }
  // Vertices [first, first + n) of the plain layout, their bytes at `records`.
  void put_records(std::uint64_t first, const std::byte* records, std::size_t n) {
    PlySplatRecord record;
    for (std::size_t k = 0; k < n; ++k) {
      std::memcpy(record.values.data(), records + k * sizeof record, sizeof record);
      put(first + k, record);
    }
  }
  void finish() {}
  Gaussians take() { return std::move(out_); }

 private:
  Gaussians out_;
};

// Packs every vertex into the caller's storage as it is read. When the data
// cannot be checked to hold the declared count (ASCII lines, a stream of
// unknown length), the splats are gathered first and the storage asked for
// only after the last one was read, so a count the data does not hold
// fails exactly as the unpacked read does.
class PackedSink {
 public:
  explicit PackedSink(const PackedStorage& storage) : storage_(storage) {}
  void start(std::uint64_t count, std::uint64_t reserve, bool exact) {
    if (!exact) {
      gathered_.start(count, reserve, exact);
      return;
    }
    out_ = allocate(count);
    direct_ = true;
    pending_.reserve(kPendingRecords);
  }
  bool parallel() const { return direct_; }
  // Vertices decoded one by one (in order, from one thread) are packed a
  // run at a time, as the raw path's blocks are.
  void put(std::uint64_t i, const PlySplatRecord& record) {
    if (!direct_) {
      gathered_.put(i, record);
      return;
    }
    if (pending_.empty()) pending_first_ = i;
    pending_.push_back(record);
    if (pending_.size() == kPendingRecords) flush();
  }
  void put_records(std::uint64_t first, const std::byte* records, std::size_t n) {
    if (direct_) {
      pack_ply_records(records, out_.subspan(static_cast<std::size_t>(first), n));
    } else {
      gathered_.put_records(first, records, n);
    }
  }
  void finish() {
    if (direct_) {
      flush();
      return;
    }
    Gaussians splats = gathered_.take();
    out_ = allocate(splats.size());
    for (std::size_t i = 0; i < splats.size(); ++i) out_[i] = pack_gaussian(splats[i]);
  }
  std::uint64_t count() const { return out_.size(); }

 private:
  std::span<PackedGaussian> allocate(std::uint64_t count) {
    std::span<PackedGaussian> out = storage_(count);
    if (out.size() != count) throw std::bad_alloc();
    return out;
  }
  void flush() {
    if (pending_.empty()) return;
    pack_ply_records(reinterpret_cast<const std::byte*>(pending_.data()),
                     out_.subspan(static_cast<std::size_t>(pending_first_), pending_.size()));
    pending_.clear();
  }
  static constexpr std::size_t kPendingRecords = 256;
  const PackedStorage& storage_;
  GaussianSink gathered_;
  std::span<PackedGaussian> out_;
  bool direct_ = false;
  std::vector<PlySplatRecord> pending_;
  std::uint64_t pending_first_ = 0;
};

// The raw fast path reads whole blocks of about 1 MiB straight from the
// source (past the reader's small buffer) and converts each record out of
// the block; with two threads, reading runs ahead of the conversion by up
// to a few blocks (run_block_pipeline).
constexpr std::size_t kBlockRecords = (std::size_t{1} << 20) / sizeof(PlySplatRecord);
// Records one thread takes from a block at a time when two convert.
constexpr std::size_t kChunkRecords = 256;
// Blocks the reading thread may read ahead of the conversion: enough to
// even out a disk that delivers in bursts.
constexpr std::size_t kRingBlocks = 4;

// Reads records [first, first + n) of the raw layout into `block`.
std::optional<ViewerError> read_block(BufferedReader& reader, std::byte* block, std::size_t n) {
  if (auto error = reader.read_exact(std::span(block, n * sizeof(PlySplatRecord)))) {
    return ViewerError::io(std::move(*error));
  }
  return std::nullopt;
}

// Two threads pay once there are a few blocks to share, on a machine that
// has a second core.
bool use_two_threads(std::uint64_t count) {
  return count >= 4 * kBlockRecords && std::thread::hardware_concurrency() >= 2;
}

template <class Sink>
std::optional<ViewerError> read_raw(BufferedReader& reader, std::uint64_t count, Sink& sink) {
  const std::size_t block_records = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlockRecords));
  if (block_records == 0) return std::nullopt;
  std::optional<ViewerError> error;
  if (sink.parallel() && use_two_threads(count)) {
    const BlockPipelineShape shape{.records = count,
                                   .record_bytes = sizeof(PlySplatRecord),
                                   .block_records = block_records,
                                   .chunk_records = kChunkRecords,
                                   .ring_blocks = kRingBlocks};
    run_block_pipeline(
        shape,
        [&](std::span<std::byte> block) {
          error = read_block(reader, block.data(), block.size() / sizeof(PlySplatRecord));
          return !error;
        },
        [&](std::uint64_t first, const std::byte* records, std::size_t n) { sink.put_records(first, records, n); });
    return error;
  }
  std::unique_ptr<std::byte[]> block(new std::byte[block_records * sizeof(PlySplatRecord)]);
  for (std::uint64_t first = 0; first < count; first += block_records) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - first, block_records));
    if (auto failed = read_block(reader, block.get(), n)) return failed;
    sink.put_records(first, block.get(), n);
  }
  return std::nullopt;
}

template <class Sink>
std::optional<ViewerError> read_binary(BufferedReader& reader, const PlyElement& vertex, std::size_t per_channel,
                                       bool swap, std::size_t row_size, Sink& sink, Logger& warn_log) {
  const std::vector<Slot> slots = resolve(vertex, per_channel, warn_log);
  std::vector<std::byte> row(row_size);
  for (std::uint64_t i = 0; i < vertex.count; ++i) {
    if (auto error = reader.read_exact(row)) return ViewerError::io(std::move(*error));
    PlySplatRecord record;
    for (const Slot& slot : slots) store(record, slot, decode(slot.property->type, row.data() + slot.offset, swap));
    sink.put(i, record);
  }
  return std::nullopt;
}

template <class Sink>
std::optional<ViewerError> read_ascii(BufferedReader& reader, const PlyElement& vertex, std::size_t per_channel,
                                      Sink& sink, Logger& warn_log) {
  const std::vector<Slot> slots = resolve(vertex, per_channel, warn_log);
  std::string line;
  for (std::uint64_t i = 0; i < vertex.count; ++i) {
    auto got = reader.read_line(line, kMaxPlyHeaderLine);
    if (!got) return ViewerError::io(std::move(got).error());
    if (*got == 0) return ViewerError(ViewerError::Kind::AsciiDataEnds, i, vertex.count);
    if (!is_valid_utf8(line)) return ViewerError(ViewerError::Kind::InvalidUtf8);
    std::string_view rest(line);
    if (!rest.empty() && rest.back() == '\n') {
      rest.remove_suffix(1);
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    }
    // Tokens are cut at every single space: "1  2" holds an empty token.
    PlySplatRecord record;
    bool tokens_left = true;
    for (std::size_t k = 0; k < slots.size() && tokens_left; ++k) {
      const std::size_t space = rest.find(' ');
      const std::string_view token = rest.substr(0, space);
      if (space == std::string_view::npos) {
        tokens_left = false;
      } else {
        rest.remove_prefix(space + 1);
      }
      const auto value = parse_ply_float(token);
      if (!value) return ViewerError(ViewerError::Kind::VertexPropertyNotFound, slots[k].property->name);
      store(record, slots[k], *value);
    }
    sink.put(i, record);
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The header, the size guards and the decoding path; the vertices go to
// `sink`. Returns the vertex count.
template <class Sink>
qorm::Expected<std::uint64_t, ViewerError> parse_into(BufferedReader& reader, Sink& sink, std::uint64_t max_splats) {
  auto header = read_ply_header(reader);
  if (!header) return qorm::unexpected(ViewerError::io(std::move(header).error()));
  const PlyElement* vertex = header->find("vertex");
  if (!vertex) return qorm::unexpected(ViewerError(ViewerError::Kind::VertexNotFound));
  if (is_compressed_splat_ply(*header, *vertex)) {
    return qorm::unexpected(ViewerError(ViewerError::Kind::CompressedPlyInSplatReader));
  }
  const auto per_channel = rest_per_channel(*vertex);
  if (!per_channel) return qorm::unexpected(per_channel.error());
  const auto skip = leading_bytes(*header, *vertex);
  if (!skip) return qorm::unexpected(skip.error());
  if (*skip > 0) {
    // Refused up front when the size is known; a stream runs out by itself.
    const std::optional<std::uint64_t> before = reader.remaining();
    if (before && *skip > *before) return qorm::unexpected(ViewerError(ViewerError::Kind::UnexpectedEnd));
    if (auto error = reader.skip_exact(*skip)) return qorm::unexpected(ViewerError::io(std::move(*error)));
  }

  const std::uint64_t count = vertex->count;
  if (count > max_splats) return qorm::unexpected(ViewerError(ViewerError::Kind::TooManySplats, count, max_splats));
  const std::optional<std::uint64_t> available = reader.remaining();
  const bool ascii = header->encoding == PlyEncoding::Ascii;
  auto gaussian_log = qorm::log::get("brisa::gaussian");

  // Size guards, before anything is reserved.
  std::uint64_t row_size = 0;
  for (const PlyProperty& p : vertex->properties) {
    if (!ascii && p.list_count && count > 0) {
      return qorm::unexpected(
          ViewerError(ViewerError::Kind::VertexListProperty, p.name));
    }
    row_size += ply_scalar_size(p.type);
  }
  std::uint64_t reserve = count;
  if (vertex->properties.empty()) {
    // Vertices without properties hold no splat data and consume nothing:
    // a count of them is refused rather than turned into default splats.
    if (count > 0) return qorm::unexpected(ViewerError(ViewerError::Kind::VertexWithoutProperties, count));
  } else if (ascii) {
    // Every vertex line but the last holds at least a value and its line
    // feed; past a million the vector grows as lines actually arrive.
    reserve = std::min({count, available ? *available / 2 + 1 : kBlindReserve, kAsciiReserveLimit});
  } else {
    if (count > std::numeric_limits<std::uint64_t>::max() / row_size) {
      return qorm::unexpected(ViewerError(ViewerError::Kind::VertexDataOverflow, count, row_size));
    }
    if (available && count * row_size > *available) {
      gaussian_log->warn("vertex element declares {} vertices of {} bytes ({} bytes) but only {} bytes follow the header",
                         count, row_size, count * row_size, *available);
      return qorm::unexpected(ViewerError(ViewerError::Kind::UnexpectedEnd));
    }
    if (!available) reserve = std::min(count, kBlindReserve);
  }

  try {
    sink.start(count, reserve, !ascii && available.has_value());
    gaussian_log->info("Reading PLY format with {} Gaussians", count);
    std::optional<ViewerError> error;
    if (is_standard_layout(*header, *vertex)) {
      error = read_raw(reader, count, sink);
    } else {
      auto warn_log = qorm::log::get("brisa::buffer::gaussian");
      if (ascii) {
        error = read_ascii(reader, *vertex, *per_channel, sink, *warn_log);
      } else {
        error = read_binary(reader, *vertex, *per_channel, header->encoding == PlyEncoding::BinaryBigEndian,
                            static_cast<std::size_t>(row_size), sink, *warn_log);
      }
    }
    if (error) return qorm::unexpected(std::move(*error));
    sink.finish();
    return count;
  } catch (const std::bad_alloc&) {
    return qorm::unexpected(
        ViewerError(ViewerError::Kind::OutOfMemoryReadingVertices, count));
  }
}

}  // namespace

qorm::Expected<Gaussians, ViewerError> parse_splat_ply(BufferedReader& reader, std::uint64_t max_splats) {
  GaussianSink sink;
  auto count = parse_into(reader, sink, max_splats);
  if (!count) return qorm::unexpected(std::move(count).error());
  return sink.take();
}

qorm::Expected<std::uint64_t, ViewerError> parse_splat_ply_packed(BufferedReader& reader,
                                                                 const PackedStorage& storage,
                                                                 std::uint64_t max_splats) {
  PackedSink sink(storage);
  auto count = parse_into(reader, sink, max_splats);
  if (!count) return qorm::unexpected(std::move(count).error());
  return sink.count();
}

}  // namespace brisa
