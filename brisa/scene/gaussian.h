// One splat as loaded from a scene file, and a scene of them.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace brisa {

struct Gaussian {
  std::array<float, 4> rotation;            // unit quaternion x, y, z, w
  std::array<float, 3> position;            // x, y, z
  std::array<std::uint8_t, 4> color;        // red, green, blue (0.5 + SH0 term), alpha (opacity), 0-255
  std::array<std::array<float, 3>, 15> sh;  // entry k: basis function k + 1, red/green/blue
  std::array<float, 3> scale;               // linear, one per local axis
};

using Gaussians = std::vector<Gaussian>;  // a scene, in file order

}  // namespace brisa
