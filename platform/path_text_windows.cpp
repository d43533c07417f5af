// Paths as UTF-8 text where a path is UTF-16.
#include "platform/path_text.h"

#include "platform/windows_text.h"

namespace qorm {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(platform::wide_from_utf8(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) { return platform::utf8_from_wide(path.native()); }

}  // namespace qorm
