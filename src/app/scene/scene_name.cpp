// Lossy file-name text.
#include "app/scene/scene_name.h"

#include "platform/utf8_text.h"
#include "platform/path_text.h"

namespace qorm {

std::string scene_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return decode_utf8_lossy(path_to_utf8(name));
}

}  // namespace qorm
