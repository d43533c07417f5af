// The GPU camera record read by the preprocess and render shaders (uniform
// "Camera Buffer", 144 bytes).
#pragma once
#include <array>
#include <cstddef>
#include <type_traits>

namespace brisa {

struct CameraRecord {
  std::array<float, 16> view{};     // offset 0: world-to-view, column-major
  std::array<float, 16> proj{};     // offset 64: projection, depth 0 (near) to 1 (far), column-major
  std::array<float, 2> size{};      // offset 128: viewport width, height
  std::array<float, 2> padding{};   // offset 136: zero
};
static_assert(sizeof(CameraRecord) == 144);
static_assert(offsetof(CameraRecord, proj) == 64);
static_assert(offsetof(CameraRecord, size) == 128);
static_assert(std::is_trivially_copyable_v<CameraRecord>);

}  // namespace brisa
