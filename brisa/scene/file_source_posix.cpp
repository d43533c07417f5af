// Files read through POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "brisa/scene/byte_source.h"
#include "platform/os_error.h"

namespace brisa {

using qorm::os_error_text;

qorm::Expected<FileSource, std::string> FileSource::open(const std::filesystem::path& path) {
  // Only regular files: a FIFO would block the opening thread until a
  // writer comes, and a device such as /dev/zero never ends. O_NONBLOCK
  // keeps the open itself from waiting on a FIFO.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return qorm::unexpected(os_error_text(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return qorm::unexpected(os_error_text(err));
  }
  // A folder opens; its first read fails with "Is a directory".
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return qorm::unexpected(std::string(kNotRegularFileText));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::optional<std::uint64_t> size;
  if (S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  return FileSource(fd, size);
}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
    pos_ = other.pos_;
  }
  return *this;
}

FileSource::~FileSource() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

qorm::Expected<std::size_t, std::string> FileSource::read(std::span<std::byte> dst) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), dst.data(), dst.size());
    if (n >= 0) {
      pos_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return qorm::unexpected(os_error_text(errno));
  }
}

qorm::Expected<std::uint64_t, std::string> FileSource::skip(std::uint64_t n) {
  if (!size_) return ByteSource::skip(n);
  // A regular file: move the offset instead of reading what is discarded.
  const std::uint64_t step = std::min(n, *remaining());
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(pos_ + step), SEEK_SET) < 0) return qorm::unexpected(os_error_text(errno));
  pos_ += step;
  return step;
}

}  // namespace brisa
