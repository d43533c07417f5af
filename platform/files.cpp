// The platform-neutral half of the file steps.
#include "platform/files.h"

namespace qorm::platform {

namespace fs = std::filesystem;

Expected<std::monostate, std::string> replace_file(const fs::path& path, std::string_view bytes) {
  auto file = ReplacingFile::create(path);
  if (!file) return unexpected(std::move(file).error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), handle_(other.handle_), open_(other.open_) {
  other.handle_ = -1;
  other.open_ = false;
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    if (open_) discard({});
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    handle_ = other.handle_;
    open_ = other.open_;
    other.handle_ = -1;
    other.open_ = false;
  }
  return *this;
}

ReplacingFile::~ReplacingFile() {
  if (open_) discard({});
}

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
