// The program's version, for every executable's --version: the number from
// CMake's project(qorm VERSION ...) and the short commit of the git checkout
// it was built from (looked up at every build; none when the sources are not
// a checkout).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorm {

std::string_view version_number();  // "1.1.1"
std::string_view build_commit();    // "abc1234"; "" when not built from a git checkout

// "<program> <version>", then " (<commit>)" when there is a commit:
// version_line("qorm-info") == "qorm-info 1.1.1 (abc1234)", or "qorm-info 1.1.1".
std::string version_line(std::string_view program);

// For the top of main: when the first argument is exactly --version, writes
// version_line(program) and a newline to standard output and returns the
// exit status (0, or 1 when the write failed); otherwise nullopt and nothing
// is written. argv as main's (argv[0] to argv[argc - 1] valid).
std::optional<int> answer_version_request(int argc, const char* const* argv, std::string_view program);
// The same for arguments already decoded to UTF-8 (args[0] the program).
std::optional<int> answer_version_request(std::span<const std::string> args, std::string_view program);

}  // namespace qorm
