// pack_gaussian: spherical harmonics to "norm 8", rotation and scale to a
// half-precision covariance.
#include "brisa/packing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brisa/half.h"

namespace brisa {
namespace {

// Byte of `v` within [smallest, largest]; NaN quotients (0/0, NaN values)
// give 0.
std::uint8_t norm8(float v, float smallest, float largest) {
  // Maps the range linearly onto 0 to 255: with bounds -1 and 1, a value of 0 gives 0.5 * 255 =
  // 127.5, which rounds away from zero to 128.
  const float q = (v - smallest) / (largest - smallest) * 255.0f;
  // Tested before the clamp, since std::clamp lets NaN through and converting NaN to an integer is
  // undefined.
  if (std::isnan(q)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(q), 0.0f, 255.0f));
}

void pack_sh(const Gaussian& g, PackedGaussian& out) {
  const float* values = g.sh[0].data();  // 45 values: coefficient-major, r g b
  static_assert(sizeof(g.sh) == 45 * sizeof(float));
  float smallest = std::numeric_limits<float>::infinity();
  float largest = -std::numeric_limits<float>::infinity();
  for (int i = 0; i < 45; ++i) {
    const float v = values[i];
    if (v < smallest) smallest = v;  // NaN compares false on both
    if (v > largest) largest = v;
  }
  out.sh_min = float_to_half(smallest);
  out.sh_max = float_to_half(largest);
  // A second pass, because each byte depends on the final bounds. When all 45 values are equal the
  // quotient is 0/0 and each byte becomes 0.
  for (int i = 0; i < 45; ++i) out.sh[i] = norm8(values[i], smallest, largest);
  out.padding = {0, 0, 0};
}

void pack_cov3d(const Gaussian& g, PackedGaussian& out) {
  const auto [x, y, z, w] = g.rotation;
  // This form of the matrix holds for a unit quaternion; nothing here normalises it.
  const float r[3][3] = {
      {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
      {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
      {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
  };
  float m[3][3];
  // Scaling column j by scale[j] gives M = R * S, so the covariance is M * M^T and sigma(i, j) is
  // the dot product of rows i and j.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * g.scale[j];
  auto sigma = [&](int i, int j) { return m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2]; };
  // The matrix is symmetric, so its upper triangle, row by row, is enough: no rotation and scale
  // (1, 2, 3) give 1, 0, 0, 4, 0, 9.
  const float cov[6] = {sigma(0, 0), sigma(0, 1), sigma(0, 2), sigma(1, 1), sigma(1, 2), sigma(2, 2)};
  for (int i = 0; i < 6; ++i) out.cov3d[i] = float_to_half(cov[i]);
}

}  // namespace

PackedGaussian pack_gaussian(const Gaussian& gaussian) {
  PackedGaussian out;
  out.position = gaussian.position;
  out.color = gaussian.color;
  pack_sh(gaussian, out);
  pack_cov3d(gaussian, out);
  return out;
}

std::vector<PackedGaussian> pack_gaussians(const Gaussians& gaussians) {
  std::vector<PackedGaussian> out;
  out.reserve(gaussians.size());
  for (const Gaussian& g : gaussians) out.push_back(pack_gaussian(g));
  return out;
}

}  // namespace brisa
