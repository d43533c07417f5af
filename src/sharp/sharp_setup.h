// Finding and installing the ml-sharp tool: the existence tests and the
// setup thread's body. The application's side (starting, polling and
// cancelling the thread) is in app/sharp_jobs.h.
#pragma once
#include <string>
#include <variant>

#include "platform/expected.h"
#include "platform/process.h"
#include "platform/shared_log.h"

namespace qorm {

// Result of the setup thread: success, or the error message.
using SetupResult = Expected<std::monostate, std::string>;

// The tool command: "ml-sharp/.venv/Scripts/sharp.exe" if it exists, else
// "ml-sharp/.venv/bin/sharp" if it exists, else the bare "sharp". Paths are
// tested relative to the current working directory; a path exists when its
// metadata can be read (file or folder).
std::string locate_sharp_exe();

// Why a setup whose install succeeded is still not ready: "pip installed no
// sharp executable: neither ... nor ... exists".
std::string missing_sharp_exe_text();

// Body of the setup thread: clone with git (unless "ml-sharp/.git" exists),
// create the virtual environment (unless "ml-sharp/.venv" exists), then
// always `pip install -e .` inside "ml-sharp". Appends its progress to `log`
// and returns success, which means the tool's executable now exists (see
// locate_sharp_exe), or the error message; a program ended by a signal is
// reported by the signal's name. Blocks for as long as the outside programs
// run; a requested `stop` ends the running program and the setup with
// "Cancelled".
SetupResult run_setup(SharedLog& log, ProcessStop* stop = nullptr);

}  // namespace qorm
