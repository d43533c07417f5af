// The side panel's image-to-splat section: the ml-sharp tool's setup state
// with its setup/retry button and log, and, once the tool is ready, the
// prediction input and output fields with their dialogs and the run button.
#pragma once
#include "app/main_app.h"
#include "platform/window_frame.h"

namespace qorm {

// Section body (inside its framed group), on the UI thread. The buttons only
// start work (start_setup, start_predict); the dialogs are modal. A busy
// spinner asks `frame` for another frame.
void draw_sharp_section(MainApp& app, platform::Frame& frame, const TextTable& table);

}  // namespace qorm
