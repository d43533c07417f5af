// Camera paths: keyframes reached exactly at their times, a smooth eye at
// constant speed, the short way round between orientations, degenerate
// paths without NaN, the orbit preset and a video's frame times.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/camera/camera_path.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

using test::camera_at;
using test::near;

// Builds small camera paths from keyframes, evaluates them through PathEvaluator and recovers eye
// and forward from the view matrices that come back. Tests that expect a usable path construct an
// evaluator and then query cameras by absolute time, so start() has to be added to any offset.
// Three tests share the two curved paths; the others build the smallest path that shows their
// rule. The orbit preset, turns about a pivot and video frame times are checked by the same eye
// and forward geometry.
constexpr float kPi = std::numbers::pi_v<float>;

// The direction need not be of unit length: {1, 0, 1} still gives a view that path_error accepts.
// A look_at that returns false fails the running test inside camera_at.
CameraKeyframe key(Vec3 eye, Vec3 direction, float time, float fov_y = 1.0f) {
  return CameraKeyframe{camera_at(eye, direction).view, fov_y, time};
}

// A PathCamera is wrapped in a CameraState with only the view set, so the ordinary camera helpers
// can read it.
Vec3 eye_of(const PathCamera& c) { return camera_eye(CameraState{.view = c.view}); }
Vec3 forward_of(const PathCamera& c) { return camera_forward(CameraState{.view = c.view}); }

// Paths with corners, uneven spacing between keyframes and uneven times.
// (Keyframes that share an eye are reached at the same time: a turn in
// place is a cut, as the header says, and has no place among these.)
struct NamedPath {
  const char* name;
  CameraPath path;
};
// The times are uneven on purpose. The open path's chords are 4, 6, about 5.4 and 3 long, so at
// constant speed over 5 s the third keyframe is reached near 2.7 s, not at its given 1.5 s. Tests
// must therefore take inner times from keyframe_times(). The loop starts at 2, which exposes code
// that assumes a path begins at zero.
std::vector<NamedPath> curved_paths() {
  return {
      {"open, right-angle corners",
       {{key({0, 0, 0}, {0, 0, 1}, 0), key({4, 0, 0}, {1, 0, 1}, 1, 1.2f), key({4, 0, 6}, {-1, 0, 0}, 1.5f),
         key({-1, 2, 6}, {0, -1, 1}, 4, 0.7f), key({-1, 2, 9}, {0, 0, 1}, 5)},
        false}},
      {"loop, uneven",
       {{key({0, 0, 0}, {0, 0, 1}, 2), key({3, 1, 0}, {1, 0, 0}, 3), key({3, 0, 5}, {0, 0, -1}, 7),
         key({-2, -1, 2}, {0, 1, 1}, 8, 1.4f)},
        true}},
  };
}

TEST(CameraPath, KeyframesAreReachedExactlyAtTheirAssignedTimes) {
  for (const auto& [name, path] : curved_paths()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(path_error(path), std::nullopt);
    const PathEvaluator eval(path);
    const auto& times = eval.keyframe_times();
    ASSERT_EQ(times.size(), path.keyframes.size());
    EXPECT_EQ(times.front(), path.keyframes.front().time);
    for (std::size_t i = 0; i < times.size(); ++i) {
      // The view and field of view are compared without a tolerance, so at() has to give back the
      // keyframe's own values at these times. A view rebuilt from an interpolated orientation
      // could differ by rounding.
      const PathCamera c = eval.at(times[i]);
      EXPECT_EQ(c.view, path.keyframes[i].view) << "keyframe " << i;
      EXPECT_EQ(c.fov_y, path.keyframes[i].fov_y) << "keyframe " << i;
      if (i > 0) {
        EXPECT_GE(times[i], times[i - 1]);
      }
    }
    if (path.loop) {
      // A loop's duration includes the closing segment, so its end is the first keyframe again,
      // not the last.
      EXPECT_EQ(eval.at(eval.start() + eval.duration()).view, path.keyframes.front().view);
    } else {
      EXPECT_DOUBLE_EQ(eval.start() + eval.duration(), path.keyframes.back().time);
    }
  }
}

// The eye's velocity just before and just after every inner keyframe
// agrees: no corner, no jump in speed (a polyline or a chord-length spline
// without the re-parametrisation fails this by far).
TEST(CameraPath, EyeVelocityIsContinuousThroughInnerKeyframes) {
  for (const auto& [name, path] : curved_paths()) {
    SCOPED_TRACE(name);
    const PathEvaluator eval(path);
    // The step is a thousandth of the duration, 0.005 s on the open path, and the differences
    // below reach two steps to each side of the keyframe.
    const double h = 1e-3 * eval.duration();
    const float speed = float(eval.length() / eval.duration());
    // A loop's last keyframe has the closing segment after it and counts as inner; an open path's
    // last keyframe has nothing after it to difference. With 5 open and 4 looped keyframes, both
    // paths test indices 1 to 3.
    const std::size_t last = path.loop ? path.keyframes.size() : path.keyframes.size() - 1;
    for (std::size_t i = 1; i < last; ++i) {
      const double t = eval.keyframe_times()[i];
      // One-sided differences of second order: their error does not grow
      // with the curvature as a plain difference's does.
      auto e = [&](double dt) { return eye_of(eval.at(t + dt)); };
      // The backward difference uses only samples up to the keyframe and the forward one only
      // samples from it on, so neither side can smooth over a kink at the keyframe.
      const Vec3 left = (3 * e(0) - 4 * e(-h) + e(-2 * h)) * float(0.5 / h);
      const Vec3 right = (-3 * e(0) + 4 * e(h) - e(2 * h)) * float(0.5 / h);
      EXPECT_TRUE(near(left, right, 0.02f * speed)) << "keyframe " << i;
      // Matching sides alone would also pass if the eye slowed down smoothly at the keyframe, so
      // the speed itself is compared with length over duration.
      EXPECT_NEAR(length(right), speed, 0.01f * speed) << "keyframe " << i;
    }
  }
}

TEST(CameraPath, EyeMovesAtConstantSpeed) {
  for (const auto& [name, path] : curved_paths()) {
    SCOPED_TRACE(name);
    const PathEvaluator eval(path);
    const double expected = eval.length() / eval.duration();
    constexpr int kSamples = 500;
    const double dt = eval.duration() / kSamples;
    double travelled = 0;
    Vec3 previous = eye_of(eval.at(eval.start()));
    for (int k = 1; k <= kSamples; ++k) {
      const Vec3 e = eye_of(eval.at(eval.start() + k * dt));
      // The step is a chord, slightly shorter than the arc it spans where the path bends. The 1%
      // tolerance has to absorb that as well as errors in the speed.
      const double step = length(e - previous);
      travelled += step;
      EXPECT_NEAR(step / dt, expected, 0.01 * expected) << "sample " << k;
      previous = e;
    }
    // The summed chords check length() independently: a wrong length would also skew the expected
    // speed, but not the distance measured here.
    EXPECT_NEAR(travelled, eval.length(), 0.005 * eval.length());
  }
}

// Orientations turn the short way: from yaw a to yaw b through the smaller
// angle, whatever the signs of the quaternions read from the views.
TEST(CameraPath, OrientationTurnsTheShortWayRound) {
  // Yaw 0 looks along +Z and yaw 90 along +X.
  auto direction = [](float yaw_degrees) {
    const float a = yaw_degrees * kPi / 180;
    return Vec3{std::sin(a), 0, std::cos(a)};
  };
  struct Case {
    float from, to, quarter, middle;  // yaw in degrees
  };
  // From -100 to 100 is 200 degrees one way and 160 the other, so the turn runs downwards: a
  // quarter of it is -100 - 40 = -140 and the middle is -180. The pair 0 and 179 stays just under
  // the half turn, where neither way is shorter.
  const Case cases[] = {
      {170, -170, 175, 180}, {-100, 100, -140, -180}, {30, 90, 45, 60}, {-20, 20, -10, 0}, {0, 179, 44.75f, 89.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    // With the first eye the path has no length, so progress has to come from time alone; with the
    // second it can follow the distance travelled. Both must give the same orientations.
    for (Vec3 second_eye : {Vec3{0, 0, 0}, Vec3{2, 0, 0}}) {
      const CameraPath path{{key({0, 0, 0}, direction(c.from), 0), key(second_eye, direction(c.to), 4)}, false};
      const PathEvaluator eval(path);
      // The keyframes are at 0 and 4 s, so 1 s is a quarter of the turn and 2 s its middle.
      EXPECT_TRUE(near(forward_of(eval.at(1)), direction(c.quarter), 1e-4f));
      EXPECT_TRUE(near(forward_of(eval.at(2)), direction(c.middle), 1e-4f));
    }
  }
}

TEST(CameraPath, FieldOfViewIsLinearInTheSegment) {
  // Both eyes coincide, leaving only time to drive the blend: at 0.5 of 2 s the value is 0.5 +
  // 0.25 * (1.5 - 0.5) = 0.75.
  const CameraPath path{{key({0, 0, 0}, {0, 0, 1}, 0, 0.5f), key({0, 0, 0}, {0, 0, 1}, 2, 1.5f)}, false};
  const PathEvaluator eval(path);
  EXPECT_FLOAT_EQ(eval.at(0.5).fov_y, 0.75f);
  EXPECT_FLOAT_EQ(eval.at(1.0).fov_y, 1.0f);
}

TEST(CameraPath, DegeneratePathsHoldTheirCameraWithoutNaN) {
  const CameraKeyframe k = key({1, 2, 3}, {0, 1, 1}, 2, 0.8f);
  CameraKeyframe later = k;
  later.time = 5;
  struct Case {
    const char* name;
    CameraPath path;
  };
  const Case cases[] = {{"one keyframe", {{k}, false}},
                        {"one keyframe, loop", {{k}, true}},
                        {"two identical keyframes", {{k, later}, false}},
                        {"two identical keyframes, loop", {{k, later}, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathEvaluator eval(c.path);
    // The times fall before the start, on both keyframes, between them and far past the end. For
    // the single keyframe at 2, all but one lie outside the path.
    for (double t : {-10.0, 0.0, 2.0, 2.5, 3.5, 4.999, 5.0, 7.0, 1e9}) {
      const PathCamera cam = eval.at(t);
      // A NaN element fails this check too, because no comparison with NaN holds. The small
      // tolerance allows a rebuilt view, while the keyframe's own time is compared exactly after
      // the loop.
      for (int i = 0; i < 16; ++i) ASSERT_NEAR(cam.view[i], k.view[i], 1e-6f) << "t " << t << ", element " << i;
      EXPECT_EQ(cam.fov_y, k.fov_y);
    }
    EXPECT_EQ(eval.at(2).view, k.view);
  }
}

TEST(CameraPath, ErrorsNameTheKeyframeAndField) {
  const CameraKeyframe good = key({0, 0, 0}, {0, 0, 1}, 0);
  // Each case changes just keyframe 1 of an otherwise valid path, so the message must come from
  // that change and carry index 1.
  auto with = [&](auto change) {
    CameraPath path{{good, good}, false};
    // Both copies start at time 0, which would break the rule of increasing times, so this must
    // precede the change. The time cases then overwrite it.
    path.keyframes[1].time = 1;
    change(path.keyframes[1]);
    return path;
  };
  // The NaN case expects the finite-number message although such a matrix is no rotation either,
  // so that check has to come first. Negating elements 0 to 2 flips one column: lengths and right
  // angles survive, but the determinant becomes -1, a mirror image.
  const struct {
    CameraPath path;
    std::string error;
  } cases[] = {
      {CameraPath{}, "a path needs at least one keyframe"},
      {with([](CameraKeyframe& k) { k.view[5] = NAN; }), "keyframe 1: view must hold finite numbers"},
      {with([](CameraKeyframe& k) { k.view[0] = 2; }), "keyframe 1: view must be a rotation and a translation"},
      {with([](CameraKeyframe& k) { k.view[0] = -k.view[0], k.view[1] = -k.view[1], k.view[2] = -k.view[2]; }),
       "keyframe 1: view must be a rotation and a translation"},
      {with([](CameraKeyframe& k) { k.view[15] = 2; }), "keyframe 1: view must be a rotation and a translation"},
      {with([](CameraKeyframe& k) { k.fov_y = 0; }), "keyframe 1: fov_y must be between 0 and pi radians"},
      {with([](CameraKeyframe& k) { k.fov_y = 3.5f; }), "keyframe 1: fov_y must be between 0 and pi radians"},
      {with([](CameraKeyframe& k) { k.time = 0; }), "keyframe 1: time must be finite and later than keyframe 0's"},
      {with([](CameraKeyframe& k) { k.time = INFINITY; }),
       "keyframe 1: time must be finite and later than keyframe 0's"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_error(c.path), c.error);
  // The unchanged path is valid, which shows that the errors above come from the edits and not
  // from the base path.
  EXPECT_EQ(path_error(with([](CameraKeyframe&) {})), std::nullopt);
}

TEST(CameraPath, OrbitTurnsOnceAtTheEyesDistanceAndHeight) {
  const Vec3 pivot{1, 2, 3}, eye{1, 3, -1};  // 4 from the axis, 1 above the pivot
  auto orbit = orbit_path(pivot, eye, {0, 1, 0}, 0.9f, 8);
  ASSERT_TRUE(orbit) << orbit.error();
  ASSERT_EQ(path_error(*orbit), std::nullopt);
  const PathEvaluator eval(*orbit);
  EXPECT_NEAR(eval.duration(), 8, 1e-5);
  EXPECT_TRUE(near(eye_of(eval.at(0)), eye, 1e-5f));
  // The offset from the axis starts at (0, -4) in x and z. A quarter turn about +y takes it to
  // (-4, 0), which puts the eye at x = 1 - 4 = -3 and z = 3.
  EXPECT_TRUE(near(eye_of(eval.at(2)), Vec3{-3, 3, 3}, 1e-3f)) << "a quarter turn, right-handed about +y";
  EXPECT_TRUE(near(eye_of(eval.at(8)), eye, 1e-5f));
  for (int k = 0; k < 80; ++k) {
    const PathCamera c = eval.at(k * 0.1);
    const Vec3 e = eye_of(c);
    EXPECT_NEAR(e.y, 3, 1e-4f) << k;
    // The path is a curve through a finite set of keyframes, so between them it need only stay
    // close to the circle: a thousandth of the radius is allowed, more than for the height.
    EXPECT_NEAR(length(Vec3{e.x - pivot.x, 0, e.z - pivot.z}), 4, 4e-3f) << k;
    // The dot product of two unit vectors is the cosine of the angle between them, so this allows
    // about 0.8 degrees off the pivot.
    EXPECT_NEAR(dot(forward_of(c), test::normalized(pivot - e)), 1, 1e-4f) << k;
    EXPECT_EQ(c.fov_y, 0.9f);
  }
  // The point {1, 7, 3} is straight above the pivot, leaving no radius to turn. A zero axis
  // reports the same error, and a zero duration is refused as well.
  EXPECT_EQ(orbit_path(pivot, {1, 7, 3}, {0, 1, 0}, 0.9f, 8).error(), "the eye is on the orbit's axis");
  EXPECT_EQ(orbit_path(pivot, eye, {0, 0, 0}, 0.9f, 8).error(), "the eye is on the orbit's axis");
  EXPECT_FALSE(orbit_path(pivot, eye, {0, 1, 0}, 0.9f, 0));
}

// A turn about the pivot keeps the pivot where the view shows it and the eye
// on its circle about the vertical axis; a full turn comes back.
TEST(CameraPath, TurnsAboutThePivotKeepThePivotInPlace) {
  CameraState camera = camera_at({3, 2, -4}, {-1, -0.5f, 1});
  const Vec3 eye = camera_eye(camera), forward = camera_forward(camera);
  // Dividing by the length of forward makes the distance count in world units even if forward is
  // not exactly of unit length.
  const Vec3 pivot = eye + forward * (pivot_distance(camera) / length(forward));
  // The view is stored by columns, with the translation in elements 12 to 14. An unchanged result
  // means the pivot keeps both its place on screen and its depth.
  auto in_view = [](const CameraState& c, Vec3 p) {
    const Mat4& v = c.view;
    return Vec3{v[0] * p.x + v[4] * p.y + v[8] * p.z + v[12], v[1] * p.x + v[5] * p.y + v[9] * p.z + v[13],
                v[2] * p.x + v[6] * p.y + v[10] * p.z + v[14]};
  };
  auto radius = [&](Vec3 e) { return std::hypot(e.x - pivot.x, e.z - pivot.z); };
  for (float degrees : {0.5f, 90.0f, -45.0f, 180.0f}) {
    SCOPED_TRACE(degrees);
    const CameraState turned = turned_about_pivot(camera, degrees);
    EXPECT_TRUE(near(in_view(turned, pivot), in_view(camera, pivot), 1e-4f));
    const Vec3 moved = camera_eye(turned);
    EXPECT_NEAR(moved.y, eye.y, 1e-4f) << "height";
    EXPECT_NEAR(radius(moved), radius(eye), 1e-4f) << "distance from the axis";
    // With x first, atan2 measures from +Z towards +X, the direction in which a right-handed turn
    // about +Y increases.
    const float turned_by = std::atan2(moved.x - pivot.x, moved.z - pivot.z) -
                            std::atan2(eye.x - pivot.x, eye.z - pivot.z);
    // The difference of two atan2 results can be a full turn off: a 180 degree turn may read as
    // -180. The remainder folds -360 back to 0 before the comparison.
    EXPECT_NEAR(std::remainder(turned_by - degrees * kPi / 180, 2 * kPi), 0, 1e-4f) << "right-handed about +Y";
  }
  EXPECT_TRUE(near(camera_eye(turned_about_pivot(camera, 360)), eye, 1e-4f));
}

TEST(CameraPath, VideoFramesCoverThePath) {
  const CameraKeyframe a = key({0, 0, 0}, {0, 0, 1}, 1);
  const CameraKeyframe b = key({3, 0, 0}, {0, 0, 1}, 3);
  const CameraKeyframe c = key({3, 0, 3}, {0, 0, 1}, 3.01f);
  // Two seconds at 30 fps give 60 intervals and 61 frames. Closing the loop adds another 3 units
  // at the same speed, hence 4 s, and 2.01 s holds 60.3 intervals, of which 60 are whole.
  const struct {
    CameraPath path;
    std::uint32_t fps;
    std::uint64_t frames;
  } cases[] = {
      {{{a}, false}, 30, 1},         // a still
      {{{a, b}, false}, 30, 61},     // both ends
      {{{a, b}, true}, 30, 120},     // 4 s round, the start not repeated
      {{{a, b, c}, false}, 30, 61},  // 2.01 s: the last frame falls short of the end
      {{{a, b}, false}, 1, 3},
  };
  for (const auto& k : cases) {
    const PathEvaluator eval(k.path);
    EXPECT_EQ(path_frame_count(eval, k.fps), k.frames);
    EXPECT_DOUBLE_EQ(path_frame_time(eval, k.fps, 0), 1.0);
    // Frame 3 lies beyond the end of the still and of the 1 fps path, so the time is plain start
    // plus index over fps, without clamping to the frame count.
    EXPECT_DOUBLE_EQ(path_frame_time(eval, k.fps, 3), 1.0 + 3.0 / k.fps);
  }
}

}  // namespace
}  // namespace qorm
