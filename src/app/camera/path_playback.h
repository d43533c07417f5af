// Playing a camera path in the viewport in real time: the camera of each
// window frame from the wall-clock time since Play, and the inputs that
// hand the camera back to the user.
#pragma once
#include <optional>

#include "app/camera/camera_path.h"
#include "app/camera/camera_state.h"
#include "app/navigation/nav_input.h"

namespace qorm {

class PathPlayback {
 public:
  // Starts playing `path` (which should pass path_error; a path that does
  // not is not played) at wall-clock time `now` (seconds, any origin, the
  // clock step() is given). A running playback starts over.
  void start(const CameraPath& path, double now);
  void stop() { evaluator_.reset(); }
  bool playing() const { return evaluator_.has_value(); }

  // The camera at wall-clock `now`: the path at its start time plus
  // (now - start's now). A looping path wraps round; an open path shows its
  // last keyframe once it has ended, and playback stops there. None while
  // not playing.
  std::optional<PathCamera> step(double now);

 private:
  std::optional<PathEvaluator> evaluator_;
  double started_ = 0;  // the `now` of start()
};

// True when one frame's input would move the camera by navigation: a drag
// in the viewport, the wheel, a fly key (W, A, S, D, Space; Ctrl in mode
// Fps), B (the box zoom), and in mode Fps a click that captures the mouse
// or mouse motion while it is captured. Modifiers on their own (Shift,
// Ctrl outside mode Fps), Esc and a plain pointer move are not.
bool navigation_input(const NavInput& input, NavMode mode, bool mouse_captured);

// The window's clock for playback: seconds of a steady clock.
double playback_clock();

}  // namespace qorm
