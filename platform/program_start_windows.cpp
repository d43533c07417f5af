// Start-up on Windows: arguments as UTF-16 from the system, a UTF-8 console.
#include "platform/program_start.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows_text.h"

namespace qorm::platform {

std::vector<std::string> start_program(int argc, char** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(utf8_from_wide(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace qorm::platform
