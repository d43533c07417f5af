// The platform-neutral half of the file dialogs.
#include "platform/dialogs.h"

namespace qorm::platform {

std::vector<std::string> filter_patterns(const FileFilter& filter) {
  std::vector<std::string> patterns;
  patterns.reserve(filter.extensions.size());
  for (const auto& ext : filter.extensions) patterns.push_back("*." + ext);
  return patterns;
}

}  // namespace qorm::platform
