// The window's edits of a camera path's keyframe list: adding the current
// view, removing, reordering, clearing and retiming keyframes, so that the
// times always stay in ascending order (what path_error asks of them).
#pragma once
#include <cstddef>

#include "app/camera/camera_path.h"

namespace qorm {

// The spacing a new keyframe gets after the last one, seconds.
inline constexpr float kKeyframeSpacing = 2.0f;
// The smallest gap retime_keyframe leaves between neighbouring times, seconds.
inline constexpr float kSmallestKeyframeGap = 0.01f;

// Appends `camera` (its view and fov_y) as the last keyframe, at time 0 for
// the first and kKeyframeSpacing after the last one otherwise. Returns its
// index.
std::size_t add_keyframe(CameraPath& path, const CameraState& camera);

// Removes keyframe `index` (nothing when out of range). The others keep
// their times.
void remove_keyframe(CameraPath& path, std::size_t index);

// Swaps the cameras (view and fov_y) of keyframes `index` and `index - 1`
// (up) or `index + 1` (down); the times stay where they are, so the order
// of times holds. Returns the moved keyframe's new index; `index` itself
// when it cannot move that way.
std::size_t move_keyframe_up(CameraPath& path, std::size_t index);
std::size_t move_keyframe_down(CameraPath& path, std::size_t index);

// Sets keyframe `index`'s time to `seconds`, limited to at least
// kSmallestKeyframeGap after the previous keyframe's time and before the
// next one's (the first keyframe: not below 0). Returns false and changes
// nothing when the index is out of range, `seconds` is not finite or the
// neighbours leave no room.
bool retime_keyframe(CameraPath& path, std::size_t index, float seconds);

// The path stretched or squeezed in time so that it lasts `seconds`
// (PathEvaluator::duration) from the same start: every keyframe's time
// t_0 + (t_i - t_0) x seconds / D. The path itself when it has fewer than
// two keyframes, no duration, or `seconds` is not positive and finite.
CameraPath retimed_path(const CameraPath& path, double seconds);

}  // namespace qorm
