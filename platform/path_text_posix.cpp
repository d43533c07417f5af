// Paths as UTF-8 text where a path is its bytes.
#include "platform/path_text.h"

namespace qorm {

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace qorm
