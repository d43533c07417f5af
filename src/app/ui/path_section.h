// The side panel's Camera path section: the keyframe list and its edits,
// the orbit preset, loop, Play and Stop, the path's file, and the video
// export's settings and button; and the export's box with its progress
// and Cancel.
#pragma once
#include "app/main_app.h"

namespace qorm {

// Section body (inside its framed group). Everything is disabled while an
// export runs; the keyframe edits, Play and Export while no scene is shown.
void draw_path_section(MainApp& app, const TextTable& table);

// The export box: "Exporting NAME", the bar and Cancel; false (nothing
// drawn) while no export runs.
bool draw_export_progress_section(MainApp& app, const TextTable& table);

}  // namespace qorm
