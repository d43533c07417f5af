// Path playback by the wall clock, and what counts as taking the camera back.
#include "app/camera/path_playback.h"

#include <chrono>

namespace qorm {

void PathPlayback::start(const CameraPath& path, double now) {
  // Cleared first, so a path that fails the check also ends the playback that was running.
  evaluator_.reset();
  if (path_error(path)) return;
  evaluator_.emplace(path);
  started_ = now;
}

std::optional<PathCamera> PathPlayback::step(double now) {
  if (!evaluator_) return std::nullopt;
  const double elapsed = now - started_;
  // Elapsed time is offset by the path's own start: a path starting at 1, played from clock 100,
  // is at 3.5 when the clock reads 102.5.
  const PathCamera camera = evaluator_->at(evaluator_->start() + elapsed);
  // Ends only after the camera was taken, so the final frame is still returned; the next step
  // gives none.
  if (!evaluator_->loops() && !(elapsed < evaluator_->duration())) evaluator_.reset();
  return camera;
}

bool navigation_input(const NavInput& input, NavMode mode, bool mouse_captured) {
  if (input.dragging || input.scroll_y != 0 || input.key_b_pressed) return true;
  if (input.key_w || input.key_a || input.key_s || input.key_d || input.key_space) return true;
  if (mode != NavMode::Fps) return false;
  if (input.ctrl || (input.primary_clicked && !mouse_captured)) return true;
  if (!mouse_captured) return false;
  // Raw motion, when present, is used even if it is zero; the pointer's movement is only the
  // fallback.
  const auto motion = input.raw_motion ? *input.raw_motion : input.pointer_delta;
  return motion[0] != 0 || motion[1] != 0;
}

double playback_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace qorm
