// Camera paths: keyframed cameras and the smooth, repeatable camera between
// them at any time, for stills and fly-through videos; the orbit preset; the
// frame times of a video of a path.
//
// Evaluation, for keyframes k_0 .. k_(n-1) with eyes P_i (camera_eye of the
// view), orientations q_i (unit quaternions of the view's rotation) and
// fields of view f_i:
//   - Segments: k_i -> k_(i+1); a looping path adds k_(n-1) -> k_0.
//   - Eye: centripetal Catmull-Rom (knot spacing |P_(i+1) - P_i|^0.5) through
//     the eyes, one cubic per segment with parameter u in [0, 1]; its
//     tangents agree where segments meet (C1 in the spline's knot
//     parameter). An open path's ends get mirrored neighbours
//     (P_(-1) = 2 P_0 - P_1), a looping path's neighbours wrap round.
//     Centripetal spacing keeps the curve free of cusps and loops between
//     keyframes that are close together.
//   - Timing: the keyframe times give only the duration D and the start
//     t_0 = time of k_0. D = t_(n-1) - t_0 for an open path; a looping path
//     lasts one spacing more, D = (t_(n-1) - t_0) * n / (n - 1), as if the
//     first keyframe came again after the mean spacing. The eye moves at
//     constant speed L / D along the spline, L its arc length: at time t it
//     is at arc length s = L (t - t_0) / D, and u is the parameter there.
//   - "Hits the keyframes": keyframe i is reached at keyframe_times()[i] =
//     t_0 + D * S_i / L (S_i the arc length up to P_i), not at its own time
//     field (which only the first and last keep). At those times the camera
//     is the keyframe's own: view and fov_y bit for bit.
//   - Keyframes that share an eye are reached at the same time: the eye
//     does not move between them, so the turn from one to the next is a cut
//     (the camera at that time is the first of them).
//   - Orientation: slerp from q_i to q_(i+1) by the segment parameter u,
//     the short way (q_(i+1) negated when the dot product is negative):
//     continuous, with a kink in angular speed at keyframes.
//   - Field of view: linear in u.
//   - A path whose eyes all coincide (L = 0) has no length to move along:
//     there u runs linearly in time over each segment between the keyframes'
//     own times (the closing segment of a loop taking the mean spacing).
//   - Before t_0 the camera is the first keyframe's; after t_0 + D the
//     last's (an open path) or, for a loop, t is taken modulo D.
//   - One keyframe: that camera at every time. No keyframes: the default
//     CameraState's view and fov_y.
// Everything is computed in double; no NaN comes out of finite keyframes,
// coincident ones included.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/camera_math.h"
#include "platform/expected.h"

namespace qorm {

struct CameraKeyframe {
  Mat4 view{CameraState{}.view};  // world to camera, column-major (as CameraState holds it); rigid
  float fov_y = CameraState{}.fov_y;  // vertical field of view, radians
  float time = 0;                     // seconds
  bool operator==(const CameraKeyframe&) const = default;
};

struct CameraPath {
  std::vector<CameraKeyframe> keyframes;  // in time order
  bool loop = false;                      // closes back to the first keyframe
  bool operator==(const CameraPath&) const = default;
};

// The camera of a path at one time.
struct PathCamera {
  Mat4 view{};
  float fov_y = 0;
};

// Why a path cannot be evaluated, or none: "keyframe 3: view must hold
// finite numbers", "keyframe 3: fov_y must be between 0 and pi radians",
// "keyframe 3: time must be finite and later than keyframe 2's" ("keyframe
// 0: time must be finite"),
// "keyframe 3: view must be a rotation and a translation" (a 3x3 block
// that is no rotation within 1e-3, or a last row other than 0 0 0 1), "a
// path needs at least one keyframe". Keyframes are numbered from 0.
std::optional<std::string> path_error(const CameraPath& path);

// Precomputed arc lengths and orientations for evaluating one path many
// times. Holds a copy of the path.
class PathEvaluator {
 public:
  // `path` should have passed path_error (asserted in debug builds only for
  // empty paths: everything else still gives finite cameras).
  explicit PathEvaluator(CameraPath path);

  PathCamera at(double seconds) const;  // the camera at `seconds` (see the top of the file)
  double start() const { return start_; }        // t_0
  double duration() const { return duration_; }  // D
  double length() const { return total_length_; }  // L, world units
  // The time each keyframe is reached, as described at the top of the file.
  const std::vector<double>& keyframe_times() const { return keyframe_times_; }

  // The eye of the spline at arc length `s` (0..L), without the timing:
  // for tests of the curve itself.
  Vec3 eye_at_length(double s) const;
  bool loops() const { return path_.loop && path_.keyframes.size() > 1; }


 private:
  struct Segment {
    double length = 0;               // arc length
    std::vector<double> cumulative;  // arc length at each of kSteps + 1 even steps of u
  };
  // The segment and its parameter u at arc length s (L > 0) or time t (L = 0).
  void locate_length(double s, std::size_t& segment, double& u) const;
  void locate_time(double t, std::size_t& segment, double& u) const;
  PathCamera camera_at(std::size_t segment, double u) const;
  PathCamera keyframe_camera(std::size_t index) const;  // its own view and fov_y
  std::array<double, 3> point(std::size_t segment, double u) const;  // the spline's eye

  CameraPath path_;
  std::vector<std::array<double, 3>> eyes_;     // per keyframe
  std::vector<std::array<double, 4>> rotations_;  // per keyframe, (x, y, z, w), camera to world
  std::vector<Segment> segments_;
  std::vector<double> segment_starts_;  // S_i, arc length at the start of each segment
  std::vector<double> keyframe_times_;
  double start_ = 0, duration_ = 0, total_length_ = 0;
};

// A video's frames of a path at `fps` frames per second: frame k shows the
// time start + k / fps. An open path ends on its last keyframe when D * fps
// is whole: floor(D * fps) + 1 frames; a loop gives round(D * fps) frames
// (at least 1), the first picture not repeated at the end.
std::uint64_t path_frame_count(const PathEvaluator& path, std::uint32_t fps);
double path_frame_time(const PathEvaluator& path, std::uint32_t fps, std::uint64_t frame);

// One full turn about the axis through `pivot` along `up` (world up, any
// length), keeping the eye's distance from that axis and height along it:
// `keyframe_count` (at least 3) keyframes evenly round the circle, each
// looking at the pivot with `fov_y`, at times k * seconds / keyframe_count,
// as a loop lasting `seconds`. The turn is right-handed about `up`.
// Error when the eye is on the axis or `up` is zero ("the eye is on the
// orbit's axis"), or seconds is not positive and finite.
Expected<CameraPath, std::string> orbit_path(Vec3 pivot, Vec3 eye, Vec3 up, float fov_y, float seconds,
                                             std::uint32_t keyframe_count = 24);

// orbit_path about the pivot of `camera` (eye + pivot_distance x forward)
// with world Y as the vertical axis, taking the sign of Y that the camera's
// own up leans to, so the picture stays the right way up; the camera's
// fov_y, the eye's distance and height.
Expected<CameraPath, std::string> orbit_path_about(const CameraState& camera, float seconds,
                                                   std::uint32_t keyframe_count = 24);

// `camera` turned `degrees` about the vertical axis of orbit_path_about
// (world Y through the pivot, right-handed about the Y the camera's up
// leans to): the pivot keeps its place in the view, the eye its distance
// from the axis and its height. The camera itself when its forward vector
// is zero.
CameraState turned_about_pivot(const CameraState& camera, float degrees);

}  // namespace qorm
