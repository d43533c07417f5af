// Lossy file-name text.
#include "app/scene/scene_name.h"

#include <cctype>
#include <string_view>

#include "platform/utf8_text.h"
#include "platform/path_text.h"

namespace qorm {

std::string scene_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return decode_utf8_lossy(path_to_utf8(name));
}

std::string scene_stem(const std::filesystem::path& path) {
  std::string name = scene_file_name(path);
  for (std::string_view ending : {".compressed.ply", ".ply", ".spz", ".sog", ".splat"}) {
    if (name.size() <= ending.size()) continue;
    std::string tail = name.substr(name.size() - ending.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ending) {
      name.resize(name.size() - ending.size());
      break;
    }
  }
  return name.empty() ? std::string("scene") : name;
}

}  // namespace qorm
