// The GPU form of a splat (80 bytes), the packer that builds it from a loaded
// Gaussian, and the WGSL snippets that describe that form to the shaders.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "brisa/scene/gaussian.h"

namespace brisa {

// One splat as the "Gaussians Buffer" holds it: spherical harmonics "norm 8"
// (shared f16 range plus one byte per value) and covariance "half" (six f16).
// The in-memory layout is the buffer's byte layout on a little-endian host.
struct PackedGaussian {
  std::array<float, 3> position;         // offset 0
  std::array<std::uint8_t, 4> color;     // offset 12: red, green, blue, alpha
  std::uint16_t sh_min;                  // offset 16: smallest SH value, f16 bits
  std::uint16_t sh_max;                  // offset 18: largest SH value, f16 bits
  std::array<std::uint8_t, 45> sh;       // offset 20: coefficient 1 r, g, b, ... coefficient 15 b
  std::array<std::uint8_t, 3> padding;   // offset 65: always zero
  std::array<std::uint16_t, 6> cov3d;    // offset 68: Σ00, Σ01, Σ02, Σ11, Σ12, Σ22, f16 bits
};
static_assert(sizeof(PackedGaussian) == 80, "the GPU record is 80 bytes");
static_assert(std::is_trivially_copyable_v<PackedGaussian>);
static_assert(std::endian::native == std::endian::little, "the GPU record is little-endian");

// Packs one splat. Never fails: values beyond half range become infinities,
// NaN stays NaN in the f16 fields and becomes 0 in the byte fields.
PackedGaussian pack_gaussian(const Gaussian& gaussian);

// All splats packed in order; the result's bytes are the GPU buffer contents
// (size() * 80 bytes).
std::vector<PackedGaussian> pack_gaussians(const Gaussians& gaussians);

// Storage for `count` packed records that a reader fills as it reads (a
// CPU array, or the mapped memory of the GPU buffer itself). Asked for once,
// when the count is known and before any record is written; a span of
// another size means no storage could be had. The span must stay valid until
// the read has returned.
using PackedStorage = std::function<std::span<PackedGaussian>(std::uint64_t count)>;

// Packed records owned on the CPU. The memory is not cleared when it is
// allocated: whoever allocates it writes every record.
class PackedArray {
 public:
  PackedArray() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit PackedArray(std::size_t count);
  std::span<PackedGaussian> span() { return {data_.get(), size_}; }
  std::span<const PackedGaussian> span() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<PackedGaussian[]> data_;
  std::size_t size_ = 0;
};

}  // namespace brisa
