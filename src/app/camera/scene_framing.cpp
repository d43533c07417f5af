// Scene radius and camera fitting, declared in scene_framing.h.
#include "app/camera/scene_framing.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "app/camera/camera_math.h"
#include "ply_loader.h"

namespace qorm {

namespace {

// The splats farther from the scene's median than kOutlierFactor times the
// distance that all but kOutlierShare of them keep to it are left out of the
// framing: a few far floaters must not push the clip planes out so far that
// the scene itself vanishes. With fewer than 1 / kOutlierShare splats that
// distance is the largest one, so scenes of fewer than 100 splats keep
// every splat.
constexpr double kOutlierShare = 0.01;
constexpr double kOutlierFactor = 2.0;

// Median of the finite values of `axis`; 0 when there are none.
template <class Splats>
double finite_median(const Splats& splats, int axis, std::vector<float>& scratch) {
  scratch.clear();
  for (const auto& g : splats)
    if (std::isfinite(g.position[axis])) scratch.push_back(g.position[axis]);
  if (scratch.empty()) return 0.0;
  const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
  std::nth_element(scratch.begin(), mid, scratch.end());
  return *mid;
}

// Distance of `p` from `centre` over its finite coordinates.
double finite_distance(const std::array<float, 3>& p, const std::array<double, 3>& centre) {
  double sum = 0.0;
  for (int axis = 0; axis < 3; ++axis)
    if (std::isfinite(p[axis])) sum += (p[axis] - centre[axis]) * (p[axis] - centre[axis]);
  return std::sqrt(sum);
}

// scene_radius over any range of records with a `position`.
template <class Splats>
float radius_of(const Splats& splats) {
  std::vector<float> scratch;
  scratch.reserve(splats.size());
  const std::array<double, 3> centre{finite_median(splats, 0, scratch), finite_median(splats, 1, scratch),
                                     finite_median(splats, 2, scratch)};

  // The distance all but kOutlierShare of the splats keep (nearest rank).
  std::vector<double> distances;
  distances.reserve(splats.size());
  for (const auto& g : splats) distances.push_back(finite_distance(g.position, centre));
  double limit = std::numeric_limits<double>::infinity();
  if (!distances.empty()) {
    const auto rank = static_cast<std::size_t>(std::ceil((1.0 - kOutlierShare) * double(distances.size())));
    assert(rank >= 1 && rank <= distances.size() && "the nearest rank lies within the distances");
    const auto at = distances.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(distances.begin(), at, distances.end());
    limit = kOutlierFactor * *at;
  }

  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::array<float, 3> lo{kInf, kInf, kInf};
  std::array<float, 3> hi{-kInf, -kInf, -kInf};
  for (const auto& g : splats) {
    if (finite_distance(g.position, centre) > limit) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const float v = g.position[axis];
      if (!std::isfinite(v)) continue;
      lo[axis] = std::min(lo[axis], v);
      hi[axis] = std::max(hi[axis], v);
    }
  }
  bool any = false;
  Vec3 extent;
  float* e[3] = {&extent.x, &extent.y, &extent.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (lo[axis] > hi[axis]) continue;  // no number on this axis
    any = true;
    *e[axis] = hi[axis] - lo[axis];
  }
  if (!any) return 1.0f;
  return std::max(0.5f * length(extent), 0.1f);
}

}  // namespace

float scene_radius(const brisa::Gaussians& splats) { return radius_of(splats); }

float scene_radius(std::span<const brisa::PackedGaussian> splats) { return radius_of(splats); }

CameraState fit_camera(const PlyMetadata& metadata, float radius) {
  CameraState camera;
  const auto& ext = metadata.extrinsic;  // row-major: value k is row k / 4, column k % 4
  for (int col = 0; col < 4; ++col) {
    camera.view[col * 4 + 0] = ext[0 * 4 + col];
    camera.view[col * 4 + 1] = -ext[1 * 4 + col];
    camera.view[col * 4 + 2] = -ext[2 * 4 + col];
    camera.view[col * 4 + 3] = ext[3 * 4 + col];
  }
  float width = static_cast<float>(metadata.image_size[0]);
  float height = static_cast<float>(metadata.image_size[1]);
  float fy = metadata.intrinsic[4];
  camera.fov_y = 2.0f * std::atan(height / (2.0f * fy));
  camera.aspect = width / height;
  camera.z_far = std::max(20.0f * radius, 100.0f);
  camera.z_near = 0.0001f * camera.z_far;
  return camera;
}

}  // namespace qorm
