// A path video's frame count and cameras, and one frame drawn.
#include "app/export/path_video.h"

#include <utility>

namespace qorm {

// Turns a camera path and a frame rate into a fixed number of frames and a camera for each. make()
// is the way in: it validates the input, builds the plan, and refuses one that is too long. The
// count is computed once here, and path_frame_time later gets the same evaluator and rate, so
// count and times stay consistent.
PathVideoPlan::PathVideoPlan(CameraPath path, std::uint32_t fps, float z_near, float z_far)
    : evaluator_(std::move(path)), fps_(fps), z_near_(z_near), z_far_(z_far) {
  count_ = path_frame_count(evaluator_, fps_);
}

Expected<PathVideoPlan, std::string> PathVideoPlan::make(const CameraPath& path, std::uint32_t fps, float z_near,
                                                         float z_far) {
  // Path and rate are checked before the constructor runs, so path_frame_count does not see a path
  // with errors or a rate of zero.
  if (auto error = path_error(path)) return unexpected(std::move(*error));
  if (fps < 1 || fps > 1000) return unexpected("the frame rate must be 1 to 1000 (got " + std::to_string(fps) + ")");
  PathVideoPlan plan(path, fps, z_near, z_far);
  if (plan.count_ > kMostVideoFrames)
    return unexpected("the video would have " + std::to_string(plan.count_) + " frames; at most " +
                      std::to_string(kMostVideoFrames));
  return plan;
}

// Depends on the frame number alone, so frames may be asked for in any order. The near and far
// planes stay the same for the whole video.
ViewCamera PathVideoPlan::camera(std::uint64_t frame) const {
  const PathCamera camera = evaluator_.at(path_frame_time(evaluator_, fps_, frame));
  return ViewCamera{camera.view, camera.fov_y, z_near_, z_far_};
}

Expected<std::vector<std::uint8_t>, std::string> draw_path_frame(const PathVideoPlan& plan, std::uint64_t frame,
                                                                 const gpu::GpuContext& ctx, OffscreenTarget& target,
                                                                 RendererSlot& slot, SplatPaintCallback& callback,
                                                                 const OffscreenDrawLimits& limits) {
  return render_view(ctx, target, slot, callback, plan.camera(frame), limits);
}

}  // namespace qorm
