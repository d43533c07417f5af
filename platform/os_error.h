// The operating system's error texts as users see them: the system's own
// message, then " (os error N)", e.g. "No such file or directory (os error 2)".
#pragma once
#include <string>
#include <system_error>

namespace qorm {

// For an error number of this platform's system calls: errno on Linux,
// GetLastError() on Windows.
std::string os_error_text(int error_number);

// For the C library's errno (the same texts as os_error_text on Linux; on
// Windows errno numbers differ from the system's).
std::string errno_text(int errno_value);

// For an error code a standard library call threw or returned: its own
// message and number.
std::string error_code_text(const std::error_code& code);

}  // namespace qorm
