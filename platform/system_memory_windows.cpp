// physical_memory_bytes on Windows: the total of GlobalMemoryStatusEx.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/system_memory.h"

namespace qorm {

std::uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace qorm
