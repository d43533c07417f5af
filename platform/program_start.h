// What every executable of the program does first.
#pragma once
#include <string>
#include <vector>

namespace qorm::platform {

// Prepares the process's standard streams (a write to a closed pipe fails
// with an error instead of ending the program; a Windows console shows
// UTF-8) and returns the command-line arguments as UTF-8, the program's
// name first. On Windows they are read from the system as UTF-16, so a
// file named in any script reaches the program intact; `argv` is used on
// Linux only.
std::vector<std::string> start_program(int argc, char** argv);

// Pointers into `args` in argv's shape (with a null at the end), for code
// that parses an argc/argv pair. Valid while `args` is unchanged.
std::vector<char*> argv_pointers(std::vector<std::string>& args);

}  // namespace qorm::platform
