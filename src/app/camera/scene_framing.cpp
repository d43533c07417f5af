// Scene radius and camera fitting, declared in scene_framing.h.
#include "app/camera/scene_framing.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/camera/camera_math.h"
#include "platform/log.h"
#include "brisa/scene/ply_metadata.h"

namespace qorm {

namespace {

// The splats farther from the scene's median than kOutlierFactor times the
// distance that all but kOutlierShare of them keep to it are left out of the
// framing: far floaters (up to about a tenth of the scene) must not push the
// clip planes out so far that the scene itself vanishes. With fewer than
// 1 / kOutlierShare splats that distance is the largest one, so scenes of
// fewer than 10 splats keep every splat.
constexpr double kOutlierShare = 0.1;
constexpr double kOutlierFactor = 2.0;

// The median and the distance rank look at every splat up to this many,
// and at an even spread of this many beyond (memory stays bounded whatever
// the scene claims; the bounding box still takes every splat).
constexpr std::size_t kMaxSample = std::size_t{1} << 20;

// Largest radius returned: 20 times it (the far plane) stays finite in float.
constexpr double kMaxRadius = 1e36;

// Median of the finite values of `axis` over every `stride`-th splat; 0 when
// there are none.
template <class Splats>
double finite_median(const Splats& splats, std::size_t stride, int axis, std::vector<double>& scratch) {
  scratch.clear();
  for (std::size_t i = 0; i < splats.size(); i += stride) {
    const float v = splats[i].position[axis];
    if (std::isfinite(v)) scratch.push_back(v);
  }
  if (scratch.empty()) return 0.0;
  const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
  std::nth_element(scratch.begin(), mid, scratch.end());
  return *mid;
}

// Distance of `p` from `centre` over its finite coordinates, in double (no
// overflow for any float coordinates).
double finite_distance(const std::array<float, 3>& p, const std::array<double, 3>& centre) {
  double sum = 0.0;
  for (int axis = 0; axis < 3; ++axis)
    if (std::isfinite(p[axis])) sum += (p[axis] - centre[axis]) * (p[axis] - centre[axis]);
  return std::sqrt(sum);
}

// scene_radius over any indexable range of records with a `position`.
template <class Splats>
float radius_of(const Splats& splats) {
  const std::size_t stride = std::max<std::size_t>(1, (splats.size() + kMaxSample - 1) / kMaxSample);
  std::vector<double> scratch;
  scratch.reserve(std::min(splats.size(), kMaxSample));
  const std::array<double, 3> centre{finite_median(splats, stride, 0, scratch), finite_median(splats, stride, 1, scratch),
                                     finite_median(splats, stride, 2, scratch)};

  // The distance all but kOutlierShare of the splats keep (nearest rank).
  scratch.clear();
  for (std::size_t i = 0; i < splats.size(); i += stride) scratch.push_back(finite_distance(splats[i].position, centre));
  double limit = std::numeric_limits<double>::infinity();
  if (!scratch.empty()) {
    const auto rank = static_cast<std::size_t>(std::ceil((1.0 - kOutlierShare) * double(scratch.size())));
    assert(rank >= 1 && rank <= scratch.size() && "the nearest rank lies within the distances");
    const auto at = scratch.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(scratch.begin(), at, scratch.end());
    limit = kOutlierFactor * *at;
  }

  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::array<double, 3> lo{kInf, kInf, kInf};
  std::array<double, 3> hi{-kInf, -kInf, -kInf};
  for (const auto& g : splats) {
    if (finite_distance(g.position, centre) > limit) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const float v = g.position[axis];
      if (!std::isfinite(v)) continue;
      lo[axis] = std::min<double>(lo[axis], v);
      hi[axis] = std::max<double>(hi[axis], v);
    }
  }
  bool any = false;
  double sum = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    if (lo[axis] > hi[axis]) continue;  // no number on this axis
    any = true;
    sum += (hi[axis] - lo[axis]) * (hi[axis] - lo[axis]);
  }
  if (!any) return 1.0f;
  return static_cast<float>(std::clamp(0.5 * std::sqrt(sum), 0.1, kMaxRadius));
}

}  // namespace

float scene_radius(const brisa::Gaussians& splats) { return radius_of(splats); }

float scene_radius(std::span<const brisa::PackedGaussian> splats) { return radius_of(splats); }

namespace {

bool usable_extrinsic(const std::array<float, 16>& m, double z_far) {
  for (const float v : m)
    if (!std::isfinite(v)) return false;
  // Rows of the rotation part: neither vanishing nor huge (a rotation's
  // rows have length 1; scaled ones are taken as given).
  for (int i = 0; i < 3; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += double(m[i * 4 + k]) * double(m[i * 4 + k]);
    if (sum < 1e-6 || sum > 1e6) return false;
  }
  // A camera farther than the far plane from the origin sees nothing of a
  // scene around it.
  const double t = std::sqrt(double(m[3]) * m[3] + double(m[7]) * m[7] + double(m[11]) * m[11]);
  return t <= z_far;
}

bool usable_image_size(const std::array<std::uint32_t, 2>& size) {
  constexpr std::uint32_t kMaxSide = 65536;
  if (size[0] == 0 || size[1] == 0 || size[0] > kMaxSide || size[1] > kMaxSide) return false;
  const double aspect = double(size[0]) / double(size[1]);
  return aspect >= 0.01 && aspect <= 100.0;
}

bool usable_focal_length(float fy, std::uint32_t height) {
  if (!std::isfinite(fy) || fy <= 0.0f) return false;
  const double fov = 2.0 * std::atan(double(height) / (2.0 * double(fy)));
  return fov >= 0.01 && fov <= 3.1;
}

}  // namespace

CameraState fit_camera(const brisa::PlyMetadata& given, float radius) {
  CameraState camera;
  camera.z_far = std::max(20.0f * radius, 100.0f);
  camera.z_near = 0.0001f * camera.z_far;

  // Degenerate elements fall back to the defaults, which always frame.
  brisa::PlyMetadata metadata = given;
  const brisa::PlyMetadata defaults;
  std::string replaced;
  auto replace = [&replaced](const char* name) { replaced += replaced.empty() ? name : std::string(", ") + name; };
  if (!usable_extrinsic(metadata.extrinsic, camera.z_far)) {
    metadata.extrinsic = defaults.extrinsic;
    replace("extrinsic");
  }
  if (!usable_image_size(metadata.image_size)) {
    metadata.image_size = defaults.image_size;
    replace("image_size");
  }
  if (!usable_focal_length(metadata.intrinsic[4], metadata.image_size[1])) {
    metadata.intrinsic = defaults.intrinsic;
    replace("intrinsic");
  }
  if (!replaced.empty()) {
    log::get("qorm::camera")->warn("Camera metadata unusable ({}): using the default camera for it", replaced);
  }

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
  return camera;
}

}  // namespace qorm
