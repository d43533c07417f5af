// The platform-neutral half of the file steps.
#include "platform/files.h"

namespace qorm::platform {

namespace fs = std::filesystem;

fs::path final_link_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return at;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return path;
}

}  // namespace qorm::platform
