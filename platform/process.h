// Running an outside program to completion: an argument list (never a shell),
// an optional working directory, standard input not connected, the last
// megabyte of standard output and of standard error captured, and a stop
// that another thread can request.
//
// Program resolution, the same on every platform:
//   - an absolute path is used as it is;
//   - a relative path with a folder part ("ml-sharp/.venv/bin/sharp") is
//     taken relative to THIS process's working directory, never to the
//     child's working directory;
//   - a bare name ("git") is looked up on this process's executable search
//     path (PATH).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/os_error.h"

namespace qorm {

struct Command {
  std::filesystem::path program;           // resolved as described above
  std::vector<std::string> args;           // arguments after the program name
  std::filesystem::path working_dir;       // empty: the child inherits ours
};

// How much of each output stream is kept: the last this many bytes (cut
// forward to the start of a UTF-8 character).
inline constexpr std::size_t kCapturedTailBytes = std::size_t{1} << 20;

struct ProcessOutput {
  std::optional<int> exit_code;  // none when the program was ended by a signal
  int signal = 0;                // the ending signal when exit_code is none
  std::string stdout_text;       // UTF-8, the last kCapturedTailBytes; invalid sequences replaced by U+FFFD
  std::string stderr_text;       // UTF-8, the last kCapturedTailBytes; invalid sequences replaced by U+FFFD

  // Exit success means exit code 0; everything else is a failure.
  bool success() const { return exit_code == 0; }
};

// A stop request for one program run, shared between the thread that runs
// it and any thread that wants it ended (the Cancel button, the window's
// close). On Linux the program runs in its own process group, and a stop
// ends the whole group: SIGTERM at once, SIGKILL when the program is still
// running kStopGrace later. On Windows it runs in a job object, which a stop
// ends at once with everything the program started (a windowless console
// program has no polite request to honour); whatever the program leaves
// running when it ends is ended with the job. A stop requested before the
// run starts keeps it from starting. All members may be called from any
// thread.
class ProcessStop {
 public:
  static constexpr std::chrono::milliseconds kStopGrace{2000};

  // Asks the current (or next) run to end; repeated calls change nothing.
  void request();
  bool requested() const;
  // Ends the running program's group (or job) now: the last resort when
  // the process is about to exit and cannot wait for the runner's grace.
  void kill_now();

  // For the runner: the process group (Linux) or job handle (Windows) of
  // the program now running (0: none), and when the stop was requested.
  void attach(std::intptr_t group);
  void detach();
  std::optional<std::chrono::steady_clock::time_point> requested_at() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> requested_at_;
  std::intptr_t group_ = 0;
};

// Runs `command` and waits for it to end, reading both output pipes at the
// same time so a child writing megabytes to either never blocks. Reading
// ends when both pipes are closed, or once the program itself has ended and
// no output arrived for kDrainQuiet (a background child it left behind may
// hold the pipes open for ever). Blocks the calling thread for as long as
// the program runs; call it from a worker. `stop`, when given, lets another
// thread end the run (see ProcessStop); a stopped run returns normally with
// the ending signal. Fails, with the system's error text in the form
// "No such file or directory (os error 2)", when the program cannot be
// found or started (including a working directory that does not exist).
inline constexpr std::chrono::milliseconds kDrainQuiet{200};
Expected<ProcessOutput, std::string> run_process(const Command& command, ProcessStop* stop = nullptr);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT (where they still have their
// default action) first send SIGTERM to the process group of every program
// run_process is running, then end this process as before: the programs
// run in groups of their own, which a terminal's Ctrl+C does not reach.
// On Windows the jobs end with this process whatever ends it, and this does
// nothing. Call once at start-up, from the main thread.
void end_running_programs_on_exit_signals();

// "killed by signal SIGKILL (Killed)": the signal's name and description.
// A run that a stop ended on Windows reports SIGTERM.
std::string signal_text(int signal_number);

}  // namespace qorm
