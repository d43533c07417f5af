// Font files mapped with mmap.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/fonts.h"

namespace qorm::platform {

// Maps a font file read-only and hands the mapping to a FontBytes, whose shared owner unmaps it
// with the same length once the last copy is gone; a failed open or mmap gives nothing and leaves
// nothing to release.
std::optional<FontBytes> FontBytes::map_regular_file(const std::filesystem::path& path, std::uintmax_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // the mapping stays valid
  if (mapped == MAP_FAILED) return std::nullopt;
  FontBytes bytes;
  bytes.data_ = static_cast<const unsigned char*>(mapped);
  bytes.size_ = static_cast<std::size_t>(size);
  bytes.owner_ = std::shared_ptr<const void>(mapped, [n = bytes.size_](const void* p) {
    ::munmap(const_cast<void*>(p), n);
  });
  return bytes;
}

}  // namespace qorm::platform
