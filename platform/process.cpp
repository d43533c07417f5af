// The platform-neutral half of the process runner: the error text format.
// Spawning lives in process_<platform>.cpp.
#include "platform/process.h"

#include <system_error>

namespace qorm {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace qorm
