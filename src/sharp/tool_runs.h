// Ending the outside tool's runs when the window closes, so no tool is left
// running on its own after the program has gone.
#pragma once
#include "app/main_app.h"

namespace qorm {

// Stops a running setup and a running prediction: each running program's
// process group gets SIGTERM, and SIGKILL when it has not ended after
// ProcessStop::kStopGrace. Returns once both threads have seen their program
// end, or at the latest a moment after the grace. UI thread, at close; the
// threads are left to the caller (they finish with "Cancelled").
void end_tool_runs(MainApp& app);

}  // namespace qorm
