// Whole files and the program's folders on Linux.
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/os_error.h"

namespace qorm::platform {

namespace fs = std::filesystem;

namespace {

// Writes all of `bytes` to `fd`; 0 or the error number.
int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  // A single write may take only part of the bytes, so `done` moves by the returned count: of 10
  // bytes with 4 written, the next call asks for 6 from offset 4.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

Expected<std::string, FileReadError> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT sets the first member, so a caller can tell a missing file from one that exists
  // but can't be opened.
  if (fd < 0) return unexpected(FileReadError{errno == ENOENT, os_error_text(errno)});
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int e = errno;  // a folder, or a failing disk
      ::close(fd);
      return unexpected(FileReadError{false, os_error_text(e)});
    }
  }
  ::close(fd);
  return bytes;
}

// The temporary file is made beside the resolved target, because rename can't cross file systems.
// mkstemp overwrites the six X's in place, so `temp` holds the real name only after that call.
Expected<ReplacingFile, std::string> ReplacingFile::create(const fs::path& requested) {
  ReplacingFile file;
  file.target_ = final_link_target(requested);
  std::string temp = file.target_.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return unexpected("creating a temporary file failed: " + os_error_text(errno));
  ::fchmod(fd, 0644);  // mkstemp's 0600 would hide the file from other accounts
  file.temp_ = temp;
  file.handle_ = fd;
  file.open_ = true;
  return file;
}

// Abandons the replacement and hands `error` back unchanged, so callers can clean up and return in
// one expression. With open_ false, later write and commit calls are refused.
std::string ReplacingFile::discard(std::string error) {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (open_) ::unlink(temp_.c_str());
  open_ = false;
  return error;
}

Expected<std::monostate, std::string> ReplacingFile::write(std::string_view bytes) {
  if (!open_) return unexpected(std::string(kNotBeingWrittenText));
  if (int e = write_all(static_cast<int>(handle_), bytes); e != 0) {
    return unexpected(discard("writing " + temp_.string() + " failed: " + os_error_text(e)));
  }
  return std::monostate{};
}

Expected<std::monostate, std::string> ReplacingFile::commit() {
  if (!open_) return unexpected(std::string(kNotBeingWrittenText));
  auto fail = [&](const std::string& step, int error) {
    return unexpected(discard(step + " " + temp_.string() + " failed: " + os_error_text(error)));
  };
  const int fd = static_cast<int>(handle_);
  // The data must reach the disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail("syncing", errno);
  // Cleared before close so that discard, after a failed close, doesn't close the same descriptor
  // number again.
  handle_ = -1;
  if (::close(fd) != 0) return fail("closing", errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("renaming", errno);
  open_ = false;
  // Make the rename itself durable; a failure here leaves a complete file.
  const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::monostate{};
}

// Tries PATH.bak, then PATH.bak.1 up to PATH.bak.999, and returns the name used. RENAME_NOREPLACE
// makes the kernel refuse a taken name, which sends the loop to the next.
Expected<fs::path, std::string> move_aside(const fs::path& path) {
  for (int n = 0; n < 1000; ++n) {
    fs::path bak = path;
    bak += n == 0 ? ".bak" : ".bak." + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bak.c_str(), RENAME_NOREPLACE) == 0) return bak;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without RENAME_NOREPLACE
      struct stat st;
      // lstat also counts a dangling link as a taken name, which stat would report as absent.
      if (::lstat(bak.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), bak.c_str()) == 0) return bak;
    }
    return unexpected("moving the unreadable file aside to " + bak.string() + " failed: " + os_error_text(errno));
  }
  return unexpected(std::string("moving the unreadable file aside failed: no free .bak name"));
}

// Creates a real file to find out, which also covers read-only mounts that permission bits don't
// show. An empty `dir` means the current folder.
bool folder_writable(const fs::path& dir) {
  std::string probe = ((dir.empty() ? fs::path(".") : dir) / ".qorm_write_test.XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path();
}

// An absolute XDG_CONFIG_HOME is returned as it stands. Otherwise .config is added to HOME, or to
// the account's home folder, or to the current folder: HOME=/home/user gives /home/user/.config.
fs::path user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  std::string home_dir = home && *home ? home : "";
  if (home_dir.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
  }
  return fs::path(home_dir.empty() ? "." : home_dir) / ".config";
}

}  // namespace qorm::platform
