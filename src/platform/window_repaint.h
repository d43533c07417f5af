// Repaint requests: anything on the UI thread (the frame update, a busy
// spinner) may ask for another frame at once; otherwise the window waits for
// input and an idle window costs nothing.
#pragma once

namespace qorm::platform {

// Asks the frame loop to draw another frame without waiting for input.
void request_repaint();

// Returns whether a repaint was requested since the last call, and clears
// the request. Called by the frame loop once per frame.
bool take_repaint_request();

}  // namespace qorm::platform
