// Camera paths: keyframe checks, the spline and its arc lengths, the timing,
// slerp, the frame times and the orbit preset.
#include "app/camera/camera_path.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace qorm {

namespace {

using Vec3d = std::array<double, 3>;
using Quat = std::array<double, 4>;  // (x, y, z, w)

// Even steps of u per segment in the arc-length table: the speed between two
// steps varies by what the chords miss, well under 1% for curves that turn
// less than a right angle per segment.
constexpr int kSteps = 256;
// Times this close to a keyframe's (relative to the duration) are that
// keyframe: what rounding in t -> s -> u would otherwise move off it.
constexpr double kKeyframeSnap = 1e-12;

Vec3d add(Vec3d a, Vec3d b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d sub(Vec3d a, Vec3d b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d scale(Vec3d a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double distance(Vec3d a, Vec3d b) {
  const Vec3d d = sub(a, b);
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Element (row r, column c) of the camera-to-world rotation: the transpose
// of the view's upper 3x3 block.
double rotation_element(const Mat4& view, int r, int c) { return view[r * 4 + c]; }

// The eye of a rigid view: -R^T t.
Vec3d rigid_eye(const Mat4& view) {
  Vec3d eye{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) eye[r] -= rotation_element(view, r, c) * view[12 + c];
  return eye;
}

Quat normalize(Quat q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(n > 0) || !std::isfinite(n)) return {0, 0, 0, 1};
  return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// The unit quaternion of the view's rotation (camera to world), by the
// largest of the four diagonal combinations so no division is small.
Quat rotation_quaternion(const Mat4& view) {
  auto m = [&](int r, int c) { return rotation_element(view, r, c); };
  const double trace = m(0, 0) + m(1, 1) + m(2, 2);
  Quat q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, s / 4};
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const double s = std::sqrt(std::max(1 + m(0, 0) - m(1, 1) - m(2, 2), 1e-300)) * 2;
    q = {s / 4, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
  } else if (m(1, 1) > m(2, 2)) {
    const double s = std::sqrt(std::max(1 + m(1, 1) - m(0, 0) - m(2, 2), 1e-300)) * 2;
    q = {(m(0, 1) + m(1, 0)) / s, s / 4, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
  } else {
    const double s = std::sqrt(std::max(1 + m(2, 2) - m(0, 0) - m(1, 1), 1e-300)) * 2;
    q = {(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, s / 4, (m(1, 0) - m(0, 1)) / s};
  }
  return normalize(q);
}

// The view of the camera at `eye` turned by `q` (camera to world).
Mat4 view_from(const Quat& q, const Vec3d& eye) {
  const auto [x, y, z, w] = q;
  const double c[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  Mat4 view{};
  for (int r = 0; r < 3; ++r) {
    double t = 0;
    for (int k = 0; k < 3; ++k) {
      view[k * 4 + r] = float(c[k][r]);
      t -= c[k][r] * eye[k];
    }
    view[12 + r] = float(t);
  }
  view[15] = 1;
  return view;
}

// Spherical interpolation the short way round; nearly equal rotations are
// blended linearly (and normalised), where the angle's sine is too small.
Quat slerp(const Quat& a, Quat b, double u) {
  double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  if (d < 0) {
    for (double& v : b) v = -v;
    d = -d;
  }
  double wa = 1 - u, wb = u;
  if (d < 0.9995) {
    const double angle = std::acos(std::min(d, 1.0));
    const double s = std::sin(angle);
    wa = std::sin((1 - u) * angle) / s;
    wb = std::sin(u * angle) / s;
  }
  return normalize({wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]});
}

// Centripetal Catmull-Rom between p1 and p2 with neighbours p0 and p3, as a
// cubic Hermite in u with the knot-spaced tangents scaled to the segment.
// A segment of zero length stays at p1; a neighbour that coincides with
// its end point takes the segment's own spacing.
Vec3d catmull_rom(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3, double u) {
  if (u == 0) return p1;
  const double d1 = std::sqrt(distance(p1, p2));
  if (!(d1 > 1e-12)) return p1;
  double d0 = std::sqrt(distance(p0, p1));
  double d2 = std::sqrt(distance(p2, p3));
  if (!(d0 > 1e-12)) d0 = d1;
  if (!(d2 > 1e-12)) d2 = d1;
  Vec3d m1 = add(sub(scale(sub(p1, p0), 1 / d0), scale(sub(p2, p0), 1 / (d0 + d1))), scale(sub(p2, p1), 1 / d1));
  Vec3d m2 = add(sub(scale(sub(p2, p1), 1 / d1), scale(sub(p3, p1), 1 / (d1 + d2))), scale(sub(p3, p2), 1 / d2));
  m1 = scale(m1, d1);
  m2 = scale(m2, d1);
  const double u2 = u * u, u3 = u2 * u;
  const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  return add(add(scale(p1, h00), scale(m1, h10)), add(scale(p2, h01), scale(m2, h11)));
}

bool finite_view(const Mat4& view) {
  return std::all_of(view.begin(), view.end(), [](float v) { return std::isfinite(v); });
}

bool rigid_view(const Mat4& view) {
  if (view[3] != 0 || view[7] != 0 || view[11] != 0 || view[15] != 1) return false;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double d = 0;
      for (int k = 0; k < 3; ++k) d += double(view[k * 4 + a]) * view[k * 4 + b];
      if (std::abs(d - (a == b ? 1.0 : 0.0)) > 1e-3) return false;
    }
  // A reflection is orthonormal too, but no rotation.
  auto v = [&](int r, int c) { return double(view[c * 4 + r]); };
  const double det = v(0, 0) * (v(1, 1) * v(2, 2) - v(1, 2) * v(2, 1)) -
                     v(0, 1) * (v(1, 0) * v(2, 2) - v(1, 2) * v(2, 0)) +
                     v(0, 2) * (v(1, 0) * v(2, 1) - v(1, 1) * v(2, 0));
  return det > 0;
}

}  // namespace

std::optional<std::string> path_error(const CameraPath& path) {
  if (path.keyframes.empty()) return "a path needs at least one keyframe";
  for (std::size_t i = 0; i < path.keyframes.size(); ++i) {
    const CameraKeyframe& k = path.keyframes[i];
    const std::string name = "keyframe " + std::to_string(i);
    if (!finite_view(k.view)) return name + ": view must hold finite numbers";
    if (!rigid_view(k.view)) return name + ": view must be a rotation and a translation";
    if (!(k.fov_y > 0 && k.fov_y < std::numbers::pi_v<float>))
      return name + ": fov_y must be between 0 and pi radians";
    if (i == 0 && !std::isfinite(k.time)) return name + ": time must be finite";
    if (i > 0 && !(std::isfinite(k.time) && k.time > path.keyframes[i - 1].time))
      return name + ": time must be finite and later than keyframe " + std::to_string(i - 1) + "'s";
  }
  return std::nullopt;
}

PathEvaluator::PathEvaluator(CameraPath path) : path_(std::move(path)) {
  assert(!path_.keyframes.empty() && "a path needs at least one keyframe");
  if (path_.keyframes.empty()) path_.keyframes.push_back(CameraKeyframe{});
  const std::size_t n = path_.keyframes.size();
  for (const CameraKeyframe& k : path_.keyframes) {
    eyes_.push_back(rigid_eye(k.view));
    rotations_.push_back(rotation_quaternion(k.view));
  }
  start_ = path_.keyframes.front().time;
  if (n == 1) {
    keyframe_times_ = {start_};
    return;
  }
  const double span = double(path_.keyframes.back().time) - start_;
  duration_ = path_.loop ? span * double(n) / double(n - 1) : span;
  if (!(duration_ > 0) || !std::isfinite(duration_)) duration_ = 0;

  const std::size_t segment_count = path_.loop ? n : n - 1;
  for (std::size_t i = 0; i < segment_count; ++i) {
    Segment seg;
    seg.cumulative.resize(kSteps + 1);
    Vec3d previous = eyes_[i];
    for (int step = 1; step <= kSteps; ++step) {
      const Vec3d p = point(i, double(step) / kSteps);
      seg.length += distance(previous, p);
      seg.cumulative[step] = seg.length;
      previous = p;
    }
    segment_starts_.push_back(total_length_);
    total_length_ += seg.length;
    segments_.push_back(std::move(seg));
  }
  if (!std::isfinite(total_length_)) total_length_ = 0;

  if (total_length_ > 0 && duration_ > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const double s = i < segment_starts_.size() ? segment_starts_[i] : total_length_;  // an open path's end
      keyframe_times_.push_back(start_ + duration_ * (s / total_length_));
    }
  } else {
    for (const CameraKeyframe& k : path_.keyframes) keyframe_times_.push_back(k.time);
  }
}

Vec3d PathEvaluator::point(std::size_t segment, double u) const {
  const std::size_t n = eyes_.size();
  const std::size_t i1 = segment, i2 = (segment + 1) % n;
  const Vec3d& p1 = eyes_[i1];
  const Vec3d& p2 = eyes_[i2];
  Vec3d p0, p3;
  if (path_.loop) {
    p0 = eyes_[(i1 + n - 1) % n];
    p3 = eyes_[(i2 + 1) % n];
  } else {
    p0 = i1 == 0 ? sub(scale(p1, 2), p2) : eyes_[i1 - 1];
    p3 = i2 + 1 == n ? sub(scale(p2, 2), p1) : eyes_[i2 + 1];
  }
  return catmull_rom(p0, p1, p2, p3, u);
}

void PathEvaluator::locate_length(double s, std::size_t& segment, double& u) const {
  // The last segment starting at or before s.
  const auto after = std::upper_bound(segment_starts_.begin(), segment_starts_.end(), s);
  segment = after == segment_starts_.begin() ? 0 : std::size_t(after - segment_starts_.begin()) - 1;
  const Segment& seg = segments_[segment];
  const double within = std::clamp(s - segment_starts_[segment], 0.0, seg.length);
  if (!(seg.length > 0)) {
    u = 0;
    return;
  }
  const auto step_end = std::lower_bound(seg.cumulative.begin() + 1, seg.cumulative.end(), within);
  const std::size_t k = std::min<std::size_t>(std::size_t(step_end - seg.cumulative.begin()), kSteps);
  const double a = seg.cumulative[k - 1], b = seg.cumulative[k];
  const double f = b > a ? (within - a) / (b - a) : 0;
  u = (double(k - 1) + std::clamp(f, 0.0, 1.0)) / kSteps;
}

void PathEvaluator::locate_time(double t, std::size_t& segment, double& u) const {
  const std::size_t n = path_.keyframes.size();
  segment = 0;
  while (segment + 1 < segments_.size() && t >= keyframe_times_[segment + 1]) ++segment;
  const double a = keyframe_times_[segment];
  const double b = segment + 1 < n ? keyframe_times_[segment + 1] : start_ + duration_;
  u = b > a ? std::clamp((t - a) / (b - a), 0.0, 1.0) : 0;
}

PathCamera PathEvaluator::keyframe_camera(std::size_t index) const {
  const CameraKeyframe& k = path_.keyframes[index];
  return {k.view, k.fov_y};
}

PathCamera PathEvaluator::camera_at(std::size_t segment, double u) const {
  const std::size_t n = path_.keyframes.size();
  const std::size_t next = (segment + 1) % n;
  if (u <= 0) return keyframe_camera(segment);
  if (u >= 1) return keyframe_camera(next);
  const Vec3d eye = point(segment, u);
  const Quat q = slerp(rotations_[segment], rotations_[next], u);
  const double fov = (1 - u) * path_.keyframes[segment].fov_y + u * path_.keyframes[next].fov_y;
  return {view_from(q, eye), float(fov)};
}

PathCamera PathEvaluator::at(double seconds) const {
  const std::size_t n = path_.keyframes.size();
  if (n == 1 || !(duration_ > 0) || !std::isfinite(seconds)) return keyframe_camera(0);
  double t = seconds - start_;
  if (path_.loop) {
    t = std::fmod(t, duration_);
    if (t < 0) t += duration_;
  } else {
    if (t <= 0) return keyframe_camera(0);
    if (t >= duration_) return keyframe_camera(n - 1);
  }
  // On a keyframe's time (within rounding): that keyframe, exactly.
  const double snap = kKeyframeSnap * duration_;
  if (path_.loop && duration_ - t <= snap) return keyframe_camera(0);
  const auto near = std::lower_bound(keyframe_times_.begin(), keyframe_times_.end(), start_ + t - snap);
  if (near != keyframe_times_.end() && std::abs(*near - (start_ + t)) <= snap)
    return keyframe_camera(std::size_t(near - keyframe_times_.begin()));

  std::size_t segment = 0;
  double u = 0;
  if (total_length_ > 0)
    locate_length(total_length_ * (t / duration_), segment, u);
  else
    locate_time(start_ + t, segment, u);
  return camera_at(segment, u);
}

Vec3 PathEvaluator::eye_at_length(double s) const {
  if (segments_.empty()) return {float(eyes_[0][0]), float(eyes_[0][1]), float(eyes_[0][2])};
  std::size_t segment = 0;
  double u = 0;
  locate_length(std::clamp(s, 0.0, total_length_), segment, u);
  const Vec3d p = point(segment, u);
  return {float(p[0]), float(p[1]), float(p[2])};
}

std::uint64_t path_frame_count(const PathEvaluator& path, std::uint32_t fps) {
  const double frames = path.duration() * double(fps);
  constexpr double kMost = 9007199254740992.0;  // 2^53: every count up to it is exact
  if (!(frames > 0)) return 1;
  if (frames >= kMost) return std::uint64_t(kMost);
  // A duration that is a whole number of frames up to rounding ends on a frame.
  if (path.loops()) return std::max<std::uint64_t>(1, std::uint64_t(std::llround(frames)));
  return std::uint64_t(std::floor(frames + 1e-9)) + 1;
}

double path_frame_time(const PathEvaluator& path, std::uint32_t fps, std::uint64_t frame) {
  return path.start() + double(frame) / double(fps);
}

Expected<CameraPath, std::string> orbit_path(Vec3 pivot, Vec3 eye, Vec3 up, float fov_y, float seconds,
                                             std::uint32_t keyframe_count) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return unexpected(std::string("the orbit's duration must be positive"));
  keyframe_count = std::max<std::uint32_t>(keyframe_count, 3);
  const float up_length = length(up);
  if (!(up_length > 0) || !std::isfinite(up_length)) return unexpected(std::string("the eye is on the orbit's axis"));
  const Vec3 axis = up * (1 / up_length);
  const Vec3 offset = eye - pivot;
  const Vec3 radial = offset - axis * dot(offset, axis);
  if (!(length(radial) > 1e-6f * std::max(1.0f, length(offset))))
    return unexpected(std::string("the eye is on the orbit's axis"));
  CameraPath path;
  path.loop = true;
  for (std::uint32_t k = 0; k < keyframe_count; ++k) {
    const float angle = 2 * std::numbers::pi_v<float> * float(k) / float(keyframe_count);
    const Vec3 at = pivot + rotate_about(offset, axis, angle);
    CameraKeyframe key;
    key.fov_y = fov_y;
    key.time = seconds * float(k) / float(keyframe_count);
    if (!look_at(at, pivot - at, axis, key.view)) return unexpected(std::string("the eye is on the orbit's axis"));
    path.keyframes.push_back(key);
  }
  return path;
}

Expected<CameraPath, std::string> orbit_path_about(const CameraState& camera, float seconds,
                                                   std::uint32_t keyframe_count) {
  const Vec3 eye = camera_eye(camera);
  const Vec3 forward = camera_forward(camera);
  const float forward_length = length(forward);
  if (!(forward_length > 0)) return unexpected(std::string("the eye is on the orbit's axis"));
  const Vec3 pivot = eye + forward * (pivot_distance(camera) / forward_length);
  const Vec3 up{0, camera_up(camera).y < 0 ? -1.0f : 1.0f, 0};
  return orbit_path(pivot, eye, up, camera.fov_y, seconds, keyframe_count);
}

CameraState turned_about_pivot(const CameraState& camera, float degrees) {
  const Vec3 forward = camera_forward(camera);
  const float forward_length = length(forward);
  if (!(forward_length > 0)) return camera;
  const Vec3 pivot = camera_eye(camera) + forward * (pivot_distance(camera) / forward_length);
  const Vec3 axis{0, camera_up(camera).y < 0 ? -1.0f : 1.0f, 0};
  // World to camera after the turn: undo the turn about the pivot, then
  // the old view. R^-1 turns by -degrees; its columns are the turned axes.
  const float angle = -degrees * std::numbers::pi_v<float> / 180.0f;
  const Vec3 x = rotate_about({1, 0, 0}, axis, angle), y = rotate_about({0, 1, 0}, axis, angle),
             z = rotate_about({0, 0, 1}, axis, angle);
  const Mat4 unturn{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
  CameraState out = camera;
  out.view = mat4_mul(camera.view, mat4_mul(mat4_translation(pivot), mat4_mul(unturn, mat4_translation(-pivot))));
  return out;
}

}  // namespace qorm
