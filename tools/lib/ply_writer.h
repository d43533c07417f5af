// Writing splat PLY files: the standard 62-property layout in any of the
// three encodings (or with its properties in another order), optionally
// followed by the photograph-camera elements. Used by make-demo-scene, the
// tests and the benchmarks.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

#include "brisa/scene/ply_splat_record.h"

namespace qorm::tools {

enum class PlyWriteFormat {
  BinaryLittleEndian,  // the standard layout (the reader's raw fast path)
  BinaryBigEndian,
  Ascii,
  Shuffled,  // binary little-endian, the 62 properties in a fixed scrambled order
};

// Parses "binary_little_endian", "binary_big_endian", "ascii" or "shuffled".
std::optional<PlyWriteFormat> parse_ply_write_format(std::string_view name);

// The camera elements, written after the vertex element.
struct PlyCamera {
  std::array<float, 16> extrinsic;    // row-major
  std::array<float, 9> intrinsic;     // row-major
  std::array<std::uint32_t, 2> image_size;
};

// The order in which `format` writes the record's fields (indices into
// PlySplatRecord::values).
std::array<std::size_t, brisa::PlySplatRecord::kFieldCount> ply_field_order(PlyWriteFormat format);

// Writes a whole file: header, `count` vertices (vertex i is record_at(i)),
// then the camera elements when given, each in the file's encoding (ASCII
// values are the shortest text that reads back exactly). Returns false when
// the stream failed.
bool write_splat_ply(std::ostream& out, std::uint64_t count,
                     const std::function<brisa::PlySplatRecord(std::uint64_t)>& record_at, PlyWriteFormat format,
                     const std::optional<PlyCamera>& camera);

}  // namespace qorm::tools
