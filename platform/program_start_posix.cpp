// Start-up where arguments arrive as bytes and SIGPIPE ends a program.
#include "platform/program_start.h"

#include <csignal>

namespace qorm::platform {

std::vector<std::string> start_program(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace qorm::platform
