// --version text and its answer; the commit comes from a source generated at
// build time (cmake/BuildCommit.cmake).
#include "platform/version.h"

#include <cstdio>

namespace qorm {

std::string_view version_number() { return QORM_VERSION_NUMBER; }

std::string version_line(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += version_number();
  if (const std::string_view commit = build_commit(); !commit.empty()) {
    line += " (";
    line += commit;
    line += ')';
  }
  return line;
}

namespace {

// Writes the version line; the exit status for main.
int print_version(std::string_view program) {
  const std::string line = version_line(program) + '\n';
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

std::optional<int> answer_version_request(int argc, const char* const* argv, std::string_view program) {
  if (argc < 2 || std::string_view(argv[1]) != "--version") return std::nullopt;
  return print_version(program);
}

std::optional<int> answer_version_request(std::span<const std::string> args, std::string_view program) {
  if (args.size() < 2 || args[1] != "--version") return std::nullopt;
  return print_version(program);
}

}  // namespace qorm
