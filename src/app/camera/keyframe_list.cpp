// Keyframe list edits that keep the times ascending.
#include "app/camera/keyframe_list.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qorm {

std::size_t add_keyframe(CameraPath& path, const CameraState& camera) {
  CameraKeyframe k{camera.view, camera.fov_y, 0.0f};
  // Because the times ascend, the last one is also the largest, so adding to it keeps the order
  // even after removals: times 0 and 4 are followed by 6.
  if (!path.keyframes.empty()) k.time = path.keyframes.back().time + kKeyframeSpacing;
  path.keyframes.push_back(k);
  return path.keyframes.size() - 1;
}

void remove_keyframe(CameraPath& path, std::size_t index) {
  if (index < path.keyframes.size()) path.keyframes.erase(path.keyframes.begin() + std::ptrdiff_t(index));
}

namespace {

// Leaves `time` out on purpose: swapping whole keyframes would carry the times along and break
// their ascending order.
void swap_cameras(CameraKeyframe& a, CameraKeyframe& b) {
  std::swap(a.view, b.view);
  std::swap(a.fov_y, b.fov_y);
}

}  // namespace

std::size_t move_keyframe_up(CameraPath& path, std::size_t index) {
  if (index == 0 || index >= path.keyframes.size()) return index;
  swap_cameras(path.keyframes[index], path.keyframes[index - 1]);
  return index - 1;
}

std::size_t move_keyframe_down(CameraPath& path, std::size_t index) {
  // Adding to `index` rather than subtracting from size() keeps an empty list from wrapping round
  // to a huge bound.
  if (index + 1 >= path.keyframes.size()) return index;
  swap_cameras(path.keyframes[index], path.keyframes[index + 1]);
  return index + 1;
}

bool retime_keyframe(CameraPath& path, std::size_t index, float seconds) {
  if (index >= path.keyframes.size() || !std::isfinite(seconds)) return false;
  const float low = index == 0 ? 0.0f : path.keyframes[index - 1].time + kSmallestKeyframeGap;
  // The last keyframe has no upper neighbour, so only `low` limits it. Otherwise, with neighbours
  // at 1 and 3, a request for 5 gives 2.99.
  const float high = index + 1 == path.keyframes.size() ? std::max(low, seconds)
                                                         : path.keyframes[index + 1].time - kSmallestKeyframeGap;
  // Neighbours at 1 and 1.01 give low 1.01 above high 1.00; std::clamp is undefined for such
  // bounds.
  if (!(low <= high)) return false;
  path.keyframes[index].time = std::clamp(seconds, low, high);
  return true;
}

CameraPath retimed_path(const CameraPath& path, double seconds) {
  if (path.keyframes.size() < 2 || !(seconds > 0) || !std::isfinite(seconds)) return path;
  const PathEvaluator evaluator(path);
  if (!(evaluator.duration() > 0)) return path;
  const double scale = seconds / evaluator.duration();
  CameraPath out = path;
  const double t0 = path.keyframes.front().time;
  // With duration 4 and 8 seconds asked, scale is 2: times 1, 2, 5 become 1, 3, 9.
  for (CameraKeyframe& k : out.keyframes) k.time = float(t0 + (double(k.time) - t0) * scale);
  return out;
}

}  // namespace qorm
