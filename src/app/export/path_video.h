// The frames of a camera-path video, shared by qorm-render and the window's
// export: which camera each frame shows, drawn offscreen and handed to a
// FrameOutput one at a time.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/camera/camera_path.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "gpu_renderer/offscreen_view.h"
#include "platform/expected.h"

namespace qorm {

// More frames than this is a mistake in the path's times, not a video.
inline constexpr std::uint64_t kMostVideoFrames = 10'000'000;

// A path's video at a frame rate: path_frame_count frames, frame k the
// camera at path_frame_time (camera_path.h), seen with the given near and
// far planes.
class PathVideoPlan {
 public:
  // Errors: path_error's text, "the frame rate must be 1 to 1000 (got 0)",
  // "the video would have N frames; at most 10000000".
  static Expected<PathVideoPlan, std::string> make(const CameraPath& path, std::uint32_t fps, float z_near,
                                                   float z_far);

  std::uint64_t frame_count() const { return count_; }
  std::uint32_t fps() const { return fps_; }
  ViewCamera camera(std::uint64_t frame) const;  // frame < frame_count()

 private:
  PathVideoPlan(CameraPath path, std::uint32_t fps, float z_near, float z_far);
  PathEvaluator evaluator_;
  std::uint32_t fps_;
  float z_near_, z_far_;
  std::uint64_t count_ = 0;
};

// Draws `frame` of `plan` into `target` with the slot's scene (render_view)
// and returns its pixels.
Expected<std::vector<std::uint8_t>, std::string> draw_path_frame(const PathVideoPlan& plan, std::uint64_t frame,
                                                                 const gpu::GpuContext& ctx, OffscreenTarget& target,
                                                                 RendererSlot& slot, SplatPaintCallback& callback,
                                                                 const OffscreenDrawLimits& limits);

}  // namespace qorm
