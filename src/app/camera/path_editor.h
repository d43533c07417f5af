// What the Camera path section edits and plays: the keyframes, the row
// picked for Remove and Move, the playback, the orbit's duration and the
// video export's settings.
#pragma once
#include <optional>

#include "app/camera/camera_path.h"
#include "app/camera/path_playback.h"

namespace qorm {

// The largest video frame: 7680 x 4320 (8K UHD), as for screenshots.
inline constexpr int kMostVideoWidth = 7680, kMostVideoHeight = 4320;

struct VideoExportSettings {
  int width = 1280;               // pixels, 1 to kMostVideoWidth (MP4: even)
  int height = 720;               // pixels, 1 to kMostVideoHeight (MP4: even)
  int fps = 30;                   // frames per second, 1 to 1000
  std::optional<float> seconds;   // the video's length; none: the path's duration
  bool mp4 = true;                // false: a PNG sequence in a folder (also where MP4 is not built in)
};

struct CameraPathEditor {
  CameraPath path;          // the keyframes in time order, and the loop flag
  int selected = -1;        // the keyframe row picked for Remove and Move; -1: none
  PathPlayback playback;    // Play in the viewport
  float orbit_seconds = 10.0f;  // the orbit preset's duration
  VideoExportSettings video;
};

}  // namespace qorm
