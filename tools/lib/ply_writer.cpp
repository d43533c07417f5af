// write_splat_ply and its encodings.
#include "ply_writer.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace qorm::tools {
namespace {

constexpr std::size_t kFields = brisa::PlySplatRecord::kFieldCount;

std::string_view format_keyword(PlyWriteFormat format) {
  switch (format) {
    case PlyWriteFormat::Ascii: return "ascii";
    case PlyWriteFormat::BinaryBigEndian: return "binary_big_endian";
    // Shuffled lands here as well: it changes the order of the properties, not their encoding.
    default: return "binary_little_endian";
  }
}

// Appends the 4 bytes of `bits` in the file's byte order.
void put_u32(std::string& out, std::uint32_t bits, bool big_endian) {
  // Values are held in the host's order, taken to be little-endian, so only big-endian output
  // swaps. 1.0f is 0x3F800000 and goes out as 3F 80 00 00, or as 00 00 80 3F without the swap.
  if (big_endian) bits = __builtin_bswap32(bits);
  char b[4];
  std::memcpy(b, &bits, 4);
  out.append(b, 4);
}

void put_float_text(std::string& out, float v) {
  char buf[32];
  // Without a precision, to_chars gives the shortest text that reads back to the same float,
  // whatever the locale: 0.1f becomes "0.1". The longest such text is about 15 characters, so 32
  // are enough.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One element of single values (`count` rows of one property).
template <class T>
void put_element_rows(std::string& out, const T* values, std::size_t count, PlyWriteFormat format) {
  for (std::size_t i = 0; i < count; ++i) {
    if (format == PlyWriteFormat::Ascii) {
      if constexpr (std::is_same_v<T, float>) put_float_text(out, values[i]);
      else out += std::to_string(values[i]);
      out += '\n';
    } else {
      // Floats and unsigned integers share this path; bit_cast compiles only for a T of 4 bytes.
      put_u32(out, std::bit_cast<std::uint32_t>(values[i]), format == PlyWriteFormat::BinaryBigEndian);
    }
  }
}

}  // namespace

// Names must match exactly, case included; anything else gives nullopt.
std::optional<PlyWriteFormat> parse_ply_write_format(std::string_view name) {
  if (name == "binary_little_endian") return PlyWriteFormat::BinaryLittleEndian;
  if (name == "binary_big_endian") return PlyWriteFormat::BinaryBigEndian;
  if (name == "ascii") return PlyWriteFormat::Ascii;
  if (name == "shuffled") return PlyWriteFormat::Shuffled;
  return std::nullopt;
}

std::array<std::size_t, kFields> ply_field_order(PlyWriteFormat format) {
  std::array<std::size_t, kFields> order;
  for (std::size_t i = 0; i < kFields; ++i) order[i] = i;
  if (format == PlyWriteFormat::Shuffled) {
    // 23 is coprime with 62, so i -> 23 i + 5 (mod 62) visits every field once.
    for (std::size_t i = 0; i < kFields; ++i) order[i] = (23 * i + 5) % kFields;
  }
  return order;
}

bool write_splat_ply(std::ostream& out, std::uint64_t count,
                     const std::function<brisa::PlySplatRecord(std::uint64_t)>& record_at, PlyWriteFormat format,
                     const std::optional<PlyCamera>& camera) {
  // The header and the body both go through this one order. If they differed, values would be read
  // under the wrong property names.
  const auto order = ply_field_order(format);
  std::string text = "ply\nformat " + std::string(format_keyword(format)) + " 1.0\n";
  text += "comment made by qorm's splat writer\n";
  text += "element vertex " + std::to_string(count) + "\n";
  for (std::size_t i : order) text += "property float " + std::string(brisa::ply_splat_field_name(i)) + "\n";
  // Declared after the vertices because a PLY body holds its elements in header order; the rows at
  // the end must keep this sequence and these counts.
  if (camera) {
    text += "element extrinsic 16\nproperty float v\n";
    text += "element intrinsic 9\nproperty float v\n";
    text += "element image_size 2\nproperty uint v\n";
  }
  text += "end_header\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));

  const bool big_endian = format == PlyWriteFormat::BinaryBigEndian;
  std::string chunk;
  chunk.reserve(1 << 20);
  for (std::uint64_t v = 0; v < count; ++v) {
    const brisa::PlySplatRecord record = record_at(v);
    if (format == PlyWriteFormat::Ascii) {
      for (std::size_t k = 0; k < kFields; ++k) {
        if (k != 0) chunk += ' ';
        put_float_text(chunk, record.values[order[k]]);
      }
      chunk += '\n';
    } else {
      for (std::size_t k : order) put_u32(chunk, std::bit_cast<std::uint32_t>(record.values[k]), big_endian);
    }
    // Written out 4096 bytes short of the reserved 1 MiB, so the next record fits without growing
    // the buffer: 62 x 4 = 248 bytes in binary, about 1 kB as text.
    if (chunk.size() >= (1 << 20) - 4096) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  if (camera) {
    put_element_rows(chunk, camera->extrinsic.data(), 16, format);
    put_element_rows(chunk, camera->intrinsic.data(), 9, format);
    put_element_rows(chunk, camera->image_size.data(), 2, format);
  }
  // Carries the records left since the last full chunk together with the camera rows. With a count
  // of 0 and no camera it writes nothing after the header.
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out.flush();
  // A stream's error state persists, so this one check after the flush covers every write above.
  return static_cast<bool>(out);
}

}  // namespace qorm::tools
