// parse_compressed_ply: the layout checks, the size guards and the unpacking
// of the packed words.
#include "brisa/scene/compressed_ply_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/splat_decode.h"
#include "platform/log.h"

namespace brisa {
namespace {

using Result = qorm::Expected<Gaussians, ViewerError>;
using namespace splat_decode;

using K = ViewerError::Kind;
Result fail(ViewerError error) { return qorm::unexpected(std::move(error)); }

constexpr std::uint64_t kChunkSize = 256;

// Byte offset of property `name` in a row of `e`, if declared.
std::optional<std::size_t> offset_of(const PlyElement& e, std::string_view name, const PlyProperty** found = nullptr) {
  std::size_t offset = 0;
  for (const PlyProperty& p : e.properties) {
    if (p.name == name) {
      if (found) *found = &p;
      return offset;
    }
    offset += ply_scalar_size(p.type);
  }
  return std::nullopt;
}

std::uint64_t row_size(const PlyElement& e) {
  std::uint64_t size = 0;
  for (const PlyProperty& p : e.properties) size += ply_scalar_size(p.type);
  return size;
}

// The unit-interval value of `bits` bits.
float unorm(std::uint32_t v, int bits) { return static_cast<float>(v) / static_cast<float>((1u << bits) - 1); }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

struct ChunkLayout {
  // min x y z, max x y z, min scale x y z, max scale x y z, min r g b, max r g b
  std::array<std::optional<std::size_t>, 18> offsets;
};

constexpr std::array<const char*, 18> kChunkNames = {
    "min_x", "min_y", "min_z", "max_x", "max_y", "max_z",
    "min_scale_x", "min_scale_y", "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z",
    "min_r", "min_g", "min_b", "max_r", "max_g", "max_b"};

}  // namespace

bool is_compressed_ply(const PlyHeader& header) {
  const PlyElement* vertex = header.find("vertex");
  return header.find("chunk") && vertex && offset_of(*vertex, "packed_position");
}

qorm::Expected<Gaussians, ViewerError> parse_compressed_ply(BufferedReader& reader, std::uint64_t max_splats) {
  auto header = read_ply_header(reader);
  if (!header) return qorm::unexpected(ViewerError::io(std::move(header).error()));
  if (header->encoding != PlyEncoding::BinaryLittleEndian) {
    return fail(ViewerError(K::CplyEncoding, ply_encoding_keyword(header->encoding)));
  }
  if (!is_compressed_ply(*header)) return fail(ViewerError(K::CplyElementsMissing));
  const auto& elements = header->elements;
  if (elements.size() < 2 || elements[0].name != "chunk" || elements[1].name != "vertex") {
    return fail(ViewerError(K::CplyElementOrder, elements[0].name));
  }
  const PlyElement& chunk = elements[0];
  const PlyElement& vertex = elements[1];
  const PlyElement* sh = elements.size() > 2 && elements[2].name == "sh" ? &elements[2] : nullptr;

  for (const PlyElement* e : {&chunk, &vertex, sh}) {
    if (!e) continue;
    for (const PlyProperty& p : e->properties) {
      if (p.list_count) return fail(ViewerError(K::CplyListProperty, p.name, e->name));
    }
  }

  ChunkLayout layout;
  for (std::size_t i = 0; i < kChunkNames.size(); ++i) {
    const PlyProperty* p = nullptr;
    layout.offsets[i] = offset_of(chunk, kChunkNames[i], &p);
    if (!layout.offsets[i] && i < 12) return fail(ViewerError(K::CplyChunkPropertyMissing, kChunkNames[i]));
    if (p && p->type != PlyScalar::Float32) return fail(ViewerError(K::CplyChunkPropertyType, kChunkNames[i]));
  }
  std::array<std::size_t, 4> word_offsets{};
  constexpr std::array<const char*, 4> kWordNames = {"packed_position", "packed_rotation", "packed_scale", "packed_color"};
  for (std::size_t i = 0; i < 4; ++i) {
    const PlyProperty* p = nullptr;
    const auto offset = offset_of(vertex, kWordNames[i], &p);
    if (!offset) return fail(ViewerError(K::CplyVertexPropertyMissing, kWordNames[i]));
    if (p->type != PlyScalar::UInt32) return fail(ViewerError(K::CplyVertexPropertyType, kWordNames[i]));
    word_offsets[i] = *offset;
  }
  std::size_t sh_per_channel = 0;
  if (sh) {
    const std::size_t n = sh->properties.size();
    if (n % 3 != 0 || n > 45) return fail(ViewerError(K::CplyShPropertyCount, n));
    for (std::size_t i = 0; i < n; ++i) {
      const PlyProperty& p = sh->properties[i];
      if (p.name != "f_rest_" + std::to_string(i) || p.type != PlyScalar::UInt8) {
        return fail(ViewerError(K::CplyShProperty, i, p.name));
      }
    }
    sh_per_channel = n / 3;
    if (sh->count != vertex.count) {
      return fail(ViewerError(K::CplyShRows, sh->count, vertex.count));
    }
  }

  const std::uint64_t count = vertex.count;
  if (count > kMaxSplats) return fail(ViewerError(K::CplyTooManySplats, count));
  if (count > max_splats) return fail(ViewerError(K::TooManySplats, count, max_splats));
  const std::uint64_t chunks_needed = (count + kChunkSize - 1) / kChunkSize;
  if (chunk.count < chunks_needed) {
    return fail(ViewerError(K::CplyTooFewChunks, count, chunk.count, chunks_needed));
  }
  if (chunk.count > kMaxSplats) return fail(ViewerError(K::CplyTooManyChunks, chunk.count));
  const std::uint64_t chunk_row = row_size(chunk);
  const std::uint64_t vertex_row = row_size(vertex);
  const std::uint64_t sh_row = sh ? row_size(*sh) : 0;
  const std::uint64_t body = chunk.count * chunk_row + count * (vertex_row + sh_row);
  if (const auto available = reader.remaining(); available && body > *available) {
    return fail(ViewerError(K::CplyBodyShort, body, *available));
  }

  try {
    // Rows are read one at a time, so memory follows the data that actually
    // arrives even when the stream cannot say how much is left.
    const bool sized = reader.remaining().has_value();
    std::vector<std::byte> chunk_bytes;
    if (sized) chunk_bytes.reserve(static_cast<std::size_t>(chunk.count * chunk_row));
    std::vector<std::byte> row(static_cast<std::size_t>(std::max({chunk_row, vertex_row, sh_row})));
    for (std::uint64_t i = 0; i < chunk.count; ++i) {
      const std::span<std::byte> dst(row.data(), static_cast<std::size_t>(chunk_row));
      if (auto error = reader.read_exact(dst)) return fail(ViewerError(K::CplyElementRead, "chunk", *error));
      chunk_bytes.insert(chunk_bytes.end(), dst.begin(), dst.end());
    }

    qorm::log::get("brisa::gaussian")->info("Reading compressed PLY format with {} Gaussians", count);
    Gaussians out;
    if (sized) out.reserve(static_cast<std::size_t>(count));
    const float kRotScale = std::sqrt(2.0f);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::span<std::byte> dst(row.data(), static_cast<std::size_t>(vertex_row));
      if (auto error = reader.read_exact(dst)) return fail(ViewerError(K::CplyElementRead, "vertex", *error));
      const std::byte* c = chunk_bytes.data() + (i / kChunkSize) * chunk_row;
      std::array<float, 18> bounds = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
      for (std::size_t k = 0; k < 18; ++k) {
        if (layout.offsets[k]) bounds[k] = load<float>(c + *layout.offsets[k]);
      }
      const std::byte* v = row.data();
      const auto pos = load<std::uint32_t>(v + word_offsets[0]);
      const auto rot = load<std::uint32_t>(v + word_offsets[1]);
      const auto scale = load<std::uint32_t>(v + word_offsets[2]);
      const auto colour = load<std::uint32_t>(v + word_offsets[3]);

      PlySplatRecord r;
      auto& f = r.values;
      const std::array<float, 3> tp = {unorm(pos >> 21, 11), unorm((pos >> 11) & 1023, 10), unorm(pos & 2047, 11)};
      const std::array<float, 3> ts = {unorm(scale >> 21, 11), unorm((scale >> 11) & 1023, 10), unorm(scale & 2047, 11)};
      for (int a = 0; a < 3; ++a) {
        f[PlySplatRecord::kX + a] = lerp(bounds[a], bounds[3 + a], tp[a]);
        f[PlySplatRecord::kScale + a] = lerp(bounds[6 + a], bounds[9 + a], ts[a]);
        const float t = static_cast<float>((colour >> (24 - 8 * a)) & 255) / 255.0f;
        f[PlySplatRecord::kFdc + a] = dc_from_colour(lerp(bounds[12 + a], bounds[15 + a], t));
      }
      f[PlySplatRecord::kOpacity] = logit(static_cast<float>(colour & 255) / 255.0f);

      // Largest component index in the top bits; the other three in order.
      const std::uint32_t largest = rot >> 30;
      float q[4];
      float sum = 0.0f;
      int shift = 20;
      for (std::uint32_t k = 0; k < 4; ++k) {
        if (k == largest) continue;
        q[k] = (unorm((rot >> shift) & 1023, 10) - 0.5f) * kRotScale;
        sum += q[k] * q[k];
        shift -= 10;
      }
      q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
      for (int k = 0; k < 4; ++k) f[PlySplatRecord::kRot + k] = q[k];  // w, x, y, z
      out.push_back(to_gaussian(r));
    }
    // The coefficients arrive after all vertices; the conversion copies them
    // unchanged, so they are set on the splats directly.
    for (std::uint64_t i = 0; i < (sh ? count : 0); ++i) {
      const std::span<std::byte> dst(row.data(), static_cast<std::size_t>(sh_row));
      if (auto error = reader.read_exact(dst)) return fail(ViewerError(K::CplyElementRead, "sh", *error));
      for (std::size_t ch = 0; ch < 3; ++ch) {
        for (std::size_t k = 0; k < sh_per_channel; ++k) {
          const auto b = static_cast<std::uint8_t>(row[ch * sh_per_channel + k]);
          out[i].sh[k][ch] = ((static_cast<float>(b) + 0.5f) / 256.0f - 0.5f) * 8.0f;
        }
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return fail(ViewerError(K::OutOfMemoryReadingSplats, count));
  }
}

}  // namespace brisa
