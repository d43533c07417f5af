// Running an outside program to completion: an argument list (never a shell),
// an optional working directory, standard input not connected, standard
// output and standard error captured whole.
//
// Program resolution, the same on every platform:
//   - an absolute path is used as it is;
//   - a relative path with a folder part ("ml-sharp/.venv/bin/sharp") is
//     taken relative to THIS process's working directory, never to the
//     child's working directory;
//   - a bare name ("git") is looked up on this process's executable search
//     path (PATH).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace qorm {

struct Command {
  std::filesystem::path program;           // resolved as described above
  std::vector<std::string> args;           // arguments after the program name
  std::filesystem::path working_dir;       // empty: the child inherits ours
};

struct ProcessOutput {
  std::optional<int> exit_code;  // none when the program was ended by a signal
  int signal = 0;                // the ending signal when exit_code is none
  std::string stdout_text;       // UTF-8; invalid sequences replaced by U+FFFD
  std::string stderr_text;       // UTF-8; invalid sequences replaced by U+FFFD

  // Exit success means exit code 0; everything else is a failure.
  bool success() const { return exit_code == 0; }
};

// Runs `command` and waits for it to end, reading both output pipes at the
// same time so a child writing megabytes to either never blocks. Blocks the
// calling thread for as long as the program runs; call it from a worker.
// Fails, with the system's error text in the form
// "No such file or directory (os error 2)", when the program cannot be
// found or started (including a working directory that does not exist).
Expected<ProcessOutput, std::string> run_process(const Command& command);

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with one
// U+FFFD (the replacement the Unicode standard recommends).
std::string decode_utf8_lossy(std::string_view bytes);

// The system's text for an error number: its message and " (os error N)".
std::string os_error_text(int error_number);

}  // namespace qorm
