// The keyframe list's edits (times stay ascending), a path retimed to a
// length, and playback by the wall clock with the inputs that stop it.
#include <cmath>
#include <limits>
#include <vector>

#include "app/camera/keyframe_list.h"
#include "app/camera/path_playback.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

using test::camera_at;

// Labels a camera by one number: `x` goes into the position's first coordinate, and `eyes_x` reads
// it back, so a list such as {2, 1, 3} shows the order of the keyframes.
CameraState view_from_x(float x) { return camera_at({x, 0, -3}, {0, 0, 1}); }

// The eyes' x of the keyframes, in order, and their times.
std::vector<float> eyes_x(const CameraPath& path) {
  std::vector<float> out;
  // The eye is worked out from the view alone; the other CameraState fields keep their defaults.
  // The field of view is therefore not covered here and needs its own check.
  for (const auto& k : path.keyframes) out.push_back(camera_eye(CameraState{.view = k.view}).x);
  return out;
}
std::vector<float> times(const CameraPath& path) {
  std::vector<float> out;
  for (const auto& k : path.keyframes) out.push_back(k.time);
  return out;
}

TEST(KeyframeList, EditsKeepTheCamerasInOrderAndTheTimesAscending) {
  CameraPath path;
  // The first keyframe lands at 0 s and each later one 2 s after the one before: 0, 2, 4.
  for (float x : {1.0f, 2.0f, 3.0f}) add_keyframe(path, view_from_x(x));
  // Marks the middle camera, so that the move below can show the field of view travelling with its
  // view.
  path.keyframes[1].fov_y = 0.5f;
  EXPECT_EQ(times(path), (std::vector<float>{0, 2, 4}));
  EXPECT_EQ(path_error(path), std::nullopt);

  // Moving swaps the cameras (and their fields of view); the times stay.
  EXPECT_EQ(move_keyframe_up(path, 1), 0u);
  EXPECT_EQ(eyes_x(path), (std::vector<float>{2, 1, 3}));
  EXPECT_EQ(path.keyframes[0].fov_y, 0.5f);
  // The returned index is where the moved camera now sits, so it can be passed to the next call.
  // Camera 2 goes from {2, 1, 3} to {1, 2, 3}, then to {1, 3, 2}.
  EXPECT_EQ(move_keyframe_down(path, 0), 1u);
  EXPECT_EQ(move_keyframe_down(path, 1), 2u);
  EXPECT_EQ(eyes_x(path), (std::vector<float>{1, 3, 2}));
  EXPECT_EQ(times(path), (std::vector<float>{0, 2, 4}));
  // At the ends, and out of range, nothing moves.
  EXPECT_EQ(move_keyframe_up(path, 0), 0u);
  EXPECT_EQ(move_keyframe_down(path, 2), 2u);
  EXPECT_EQ(move_keyframe_down(path, 7), 7u);
  EXPECT_EQ(eyes_x(path), (std::vector<float>{1, 3, 2}));

  // Removing keeps the others' times; a new keyframe comes 2 s after the last.
  remove_keyframe(path, 1);
  // Two keyframes are left by now, so index 5 is out of range and must be ignored.
  remove_keyframe(path, 5);
  EXPECT_EQ(eyes_x(path), (std::vector<float>{1, 2}));
  EXPECT_EQ(times(path), (std::vector<float>{0, 4}));
  // The new time follows from the last keyframe, not from the count: 4 + 2 = 6, although only two
  // keyframes came before it. The result is the new index.
  EXPECT_EQ(add_keyframe(path, view_from_x(9)), 2u);
  EXPECT_EQ(times(path), (std::vector<float>{0, 4, 6}));

  // Retiming stays between the neighbours.
  const struct {
    std::size_t index;
    float seconds;
    // True also when the time was clamped; false for a NaN or an index past the end, which leave
    // the times as they were.
    bool done;
    std::vector<float> times;
  } retimes[] = {
      {1, 5.0f, true, {0, 5, 6}},
      {1, 9.0f, true, {0, 6 - kSmallestKeyframeGap, 6}},
      {1, -1.0f, true, {0, kSmallestKeyframeGap, 6}},
      {2, 30.0f, true, {0, kSmallestKeyframeGap, 30}},
      {0, -2.0f, true, {0, kSmallestKeyframeGap, 30}},
      {0, std::numeric_limits<float>::quiet_NaN(), false, {0, kSmallestKeyframeGap, 30}},
      {3, 1.0f, false, {0, kSmallestKeyframeGap, 30}},
  };
  for (const auto& r : retimes) {
    SCOPED_TRACE(::testing::Message() << r.index << " to " << r.seconds);
    EXPECT_EQ(retime_keyframe(path, r.index, r.seconds), r.done);
    EXPECT_EQ(times(path), r.times);
    EXPECT_EQ(path_error(path), std::nullopt);
  }
}

TEST(KeyframeList, RetimedPathsLastTheirLengthFromTheSameStart) {
  CameraPath open;
  for (float x : {1.0f, 2.0f, 4.0f}) add_keyframe(open, view_from_x(x));
  for (auto& k : open.keyframes) k.time += 1;  // 1, 3, 5
  CameraPath loop = open;
  // The closing leg back to the first camera gets the mean gap: 4 s over two gaps is 2 s, added to
  // the 4.
  loop.loop = true;  // lasts (5 - 1) * 3 / 2 = 6
  for (const CameraPath& path : {open, loop}) {
    // Times are scaled about the first one. The open path grows from 4 s to 12, giving 1, 7, 13;
    // the loop grows from 6 s, giving 1, 5, 9 and a closing leg of 4 s.
    const CameraPath longer = retimed_path(path, 12);
    const PathEvaluator before(path), after(longer);
    EXPECT_EQ(longer.keyframes.front().time, 1.0f);
    EXPECT_NEAR(after.duration(), 12, 1e-5);
    // The same camera at the same share of the way.
    for (double share : {0.0, 0.3, 0.75}) {
      // `at` takes a time on the path's own scale, which starts at 1 here. A share of 0.75 of the
      // open path compares second 4 with second 10.
      const PathCamera a = before.at(1 + share * before.duration()), b = after.at(1 + share * 12);
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.view[i], b.view[i], 1e-4) << share;
    }
  }
  // Nothing to stretch: the path itself.
  CameraPath one;
  add_keyframe(one, view_from_x(1));
  EXPECT_EQ(retimed_path(one, 5), one);
  EXPECT_EQ(retimed_path(open, 0), open);
  EXPECT_EQ(retimed_path(open, std::numeric_limits<double>::infinity()), open);
}

TEST(PathPlayback, FollowsTheWallClockAndStopsAtTheEndUnlessItLoops) {
  CameraPath path;
  for (float x : {0.0f, 1.0f, 3.0f}) add_keyframe(path, view_from_x(x));  // 4 s
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "open");
    path.loop = loop;
    // Evaluates the same path directly as the reference; equal times must give equal views, so the
    // comparisons below need no tolerance.
    const PathEvaluator same(path);
    PathPlayback playback;
    EXPECT_FALSE(playback.step(0));
    playback.start(path, 100.0);  // the clock's origin is anywhere
    ASSERT_TRUE(playback.playing());
    for (double t : {0.0, 1.5, 3.75}) {  // 100 + t - 100 is t exactly
      const auto camera = playback.step(100.0 + t);
      ASSERT_TRUE(camera) << t;
      EXPECT_EQ(camera->view, same.at(t).view) << t;
      EXPECT_TRUE(playback.playing());
    }
    // The open path is asked for 4.5 s of its 4; the loop, which lasts 6 s, for 6.5 s, which is
    // 0.5 s into the second round.
    const auto after_end = playback.step(100.0 + same.duration() + 0.5);
    ASSERT_TRUE(after_end);
    if (loop) {
      EXPECT_EQ(after_end->view, same.at(0.5).view) << "wraps round";
      EXPECT_TRUE(playback.playing());
    } else {
      // The step that passes the end still yields a camera, so the view lands exactly on the last
      // keyframe. Only the steps after it yield nothing.
      EXPECT_EQ(after_end->view, path.keyframes.back().view) << "ends on the last keyframe";
      EXPECT_FALSE(playback.playing());
      EXPECT_FALSE(playback.step(200.0));
    }
    playback.stop();
    EXPECT_FALSE(playback.step(101.0));
  }
  // A path that cannot be evaluated is not played.
  CameraPath broken = path;
  // The times become 0, 2, 1, which breaks the ascending order; `start` must then leave the
  // playback idle.
  broken.keyframes[2].time = 1;
  PathPlayback playback;
  playback.start(broken, 0);
  EXPECT_FALSE(playback.playing());
}

TEST(PathPlayback, NavigationInputStopsItAndOtherInputDoesNot) {
  const struct {
    const char* name;
    NavInput input;
    NavMode mode;
    // Whether the pointer is captured for looking around. The same movement of {5, 3} counts as
    // navigation only when this is set.
    bool captured;
    bool navigates;
  } cases[] = {
      {"nothing", {}, NavMode::Blender, false, false},
      {"a drag", {.dragging = true}, NavMode::Blender, false, true},
      {"the wheel", {.scroll_y = -50}, NavMode::Blender, false, true},
      {"W", {.key_w = true}, NavMode::Blender, false, true},
      {"D in Fps", {.key_d = true}, NavMode::Fps, false, true},
      {"Space", {.key_space = true}, NavMode::Fps, false, true},
      {"B", {.key_b_pressed = true}, NavMode::Blender, false, true},
      {"a pointer move", {.pointer_delta = {5, 3}}, NavMode::Blender, false, false},
      {"a pointer move in Fps", {.pointer_delta = {5, 3}}, NavMode::Fps, false, false},
      {"a look while captured", {.pointer_delta = {5, 3}}, NavMode::Fps, true, true},
      {"raw motion while captured", {.raw_motion = std::array<float, 2>{0, 1}}, NavMode::Fps, true, true},
      {"a capturing click", {.primary_clicked = true}, NavMode::Fps, false, true},
      {"a click in Blender", {.primary_clicked = true}, NavMode::Blender, false, false},
      {"Ctrl in Fps (down)", {.ctrl = true}, NavMode::Fps, false, true},
      {"Ctrl in Blender (shortcuts)", {.ctrl = true}, NavMode::Blender, false, false},
      {"Shift", {.shift = true}, NavMode::Fps, false, false},
      {"Esc", {.key_esc_pressed = true}, NavMode::Fps, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_input(c.input, c.mode, c.captured), c.navigates) << c.name;
}

}  // namespace
}  // namespace qorm
