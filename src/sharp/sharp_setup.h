// Finding and installing the ml-sharp tool: the existence tests, the setup
// thread's body and the UI-thread side that starts it and polls it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/main_app.h"
#include "platform/process.h"
#include "sharp/shared_log.h"

namespace qorm {

// The tool command: "ml-sharp/.venv/Scripts/sharp.exe" if it exists, else
// "ml-sharp/.venv/bin/sharp" if it exists, else the bare "sharp". Paths are
// tested relative to the current working directory; a path exists when its
// metadata can be read (file or folder).
std::string locate_sharp_exe();

// The setup state at start: NotInstalled when `sharp_exe` is exactly "sharp",
// otherwise Ready.
SetupState initial_setup_state(std::string_view sharp_exe);

// Appends `text` and one line feed to the log under its lock.
void append_log(SharedLog& log, std::string_view text);

// The log's last line, or none when it holds no line. Lines end at a line
// feed (a carriage return just before it is dropped) and a final line feed
// opens no new line. Takes the lock once.
std::optional<std::string> last_log_line(SharedLog& log);

// Body of the setup thread: clone with git (unless "ml-sharp/.git" exists),
// create the virtual environment (unless "ml-sharp/.venv" exists), then
// always `pip install -e .` inside "ml-sharp". Appends its progress to `log`
// and returns success, which means the tool's executable now exists (see
// locate_sharp_exe), or the error message; a program ended by a signal is
// reported by the signal's name. Blocks for as long as the outside programs
// run; a requested `stop` ends the running program and the setup with
// "Cancelled".
SetupResult run_setup(SharedLog& log, ProcessStop* stop = nullptr);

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

}  // namespace qorm
