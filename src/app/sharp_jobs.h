// The application's side of the outside ml-sharp tool: the side panel's
// buttons start, cancel and poll the setup and prediction threads held in
// MainApp, and their results become the panel's state and status texts. The
// runs themselves (commands, processes, results) are in src/sharp.
#pragma once
#include <string_view>

#include "app/main_app.h"

namespace qorm {

// The setup state at start: NotInstalled when `sharp_exe` is exactly "sharp",
// otherwise Ready.
SetupState initial_setup_state(std::string_view sharp_exe);

// The setup and retry buttons: Installing("Starting..."), an empty log, and
// a new setup thread in `setup_thread` with a fresh `setup_stop` (an older
// handle is released without waiting). A thread that cannot be created
// leaves the state Failed with "Failed to start thread: ...".
void start_setup(MainApp& app);

// The Cancel button while installing: ends the running program's process
// group; the setup then ends Failed with "Cancelled".
void cancel_setup(MainApp& app);

// Frame-update step while `setup_thread` holds a thread: a running setup
// shows the log's last line (or "Working..."); a finished one is joined and
// gives Ready (with `sharp_exe` located again; Failed when that finds no
// executable) or Failed with its message, or "Setup thread panicked". Never
// waits for a running thread.
void poll_setup(MainApp& app);

// The run button: with both fields filled, starts the prediction thread on
// copies of `sharp_exe`, `input_path` and `output_dir` with a fresh
// `predict_stop`, and sets the running status (texts in the current
// language); predicting(app) is then true. With either field empty only the
// status changes. A thread that cannot be created leaves no thread and the
// status "Failed to start thread: ...".
void start_predict(MainApp& app);

// The Cancel button while predicting: asks the running tool to end (its
// process group gets SIGTERM, then SIGKILL after a grace). The thread then
// finishes with "Cancelled", which poll_predict shows.
void cancel_predict(MainApp& app);

// Frame-update step: when `predict_thread` holds a finished thread, takes
// and joins it and sets `status` (and `pending_load` to the scene the run
// wrote, on success). A running thread is left alone.
void poll_predict(MainApp& app);

// Ending the tool's runs when the window closes, so no tool is left running
// on its own after the program has gone: each running program's process
// group gets SIGTERM, and SIGKILL when it has not ended after
// ProcessStop::kStopGrace. Returns once both threads have seen their program
// end, or at the latest a moment after the grace. UI thread, at close; the
// threads are left to the caller (they finish with "Cancelled").
void end_tool_runs(MainApp& app);

}  // namespace qorm
