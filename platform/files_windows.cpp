// Whole files and the program's folders on Windows, by UTF-16 names.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path_text.h"

namespace qorm::platform {

namespace fs = std::filesystem;

namespace {

// Reads whole files, replaces files through a temporary one, and finds the program's folders. A
// replacement runs create, any number of writes, then commit: the bytes go to a new file beside
// the target, which takes the target's name only at commit. handle_ and open_ carry the state
// between these calls, and a failed write or commit step goes through discard, which closes and
// deletes the temporary file.
std::string last_error_text() { return os_error_text(static_cast<int>(::GetLastError())); }

// Owns one file handle.
struct FileHandle {
  HANDLE h;
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  void close() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// A new file beside `path` that nobody else has: "PATH.q<pid><n>".
fs::path temporary_beside(const fs::path& path, FileHandle& file) {
  // Shared by all calls in the process, so each attempt gets a fresh suffix: process 0x1234 with
  // counter 5 gives .q12345.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[48];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".q%lx%x",
                  static_cast<unsigned long>(::GetCurrentProcessId()), counter.fetch_add(1));
    fs::path temp = path;
    temp += suffix;
    // CREATE_NEW fails on an existing name instead of opening it, and share mode 0 keeps others
    // out while the handle is open. Any error but a taken name ends the search with an empty path.
    file.h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h != INVALID_HANDLE_VALUE) return temp;
    if (::GetLastError() != ERROR_FILE_EXISTS) return {};
  }
  return {};
}

}  // namespace

Expected<std::string, FileReadError> read_whole_file(const fs::path& path) {
  // Full sharing lets other programs write, rename or delete the file while it is being read.
  FileHandle file{::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return unexpected(FileReadError{e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND,
                                    os_error_text(static_cast<int>(e))});
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.h, buf, sizeof buf, &got, nullptr)) return unexpected(FileReadError{false, last_error_text()});
    if (got == 0) break;
    bytes.append(buf, got);
  }
  return bytes;
}

static HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

Expected<ReplacingFile, std::string> ReplacingFile::create(const fs::path& requested) {
  ReplacingFile file;
  file.target_ = final_link_target(requested);
  FileHandle created{INVALID_HANDLE_VALUE};
  file.temp_ = temporary_beside(file.target_, created);
  if (file.temp_.empty()) return unexpected("creating a temporary file failed: " + last_error_text());
  file.handle_ = reinterpret_cast<std::intptr_t>(created.h);
  // handle_ owns the handle now; without this line `created` would close it on return.
  created.h = INVALID_HANDLE_VALUE;
  file.open_ = true;
  return file;
}

std::string ReplacingFile::discard(std::string error) {
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
  handle_ = -1;
  if (open_) ::DeleteFileW(temp_.c_str());
  open_ = false;
  return error;
}

Expected<std::monostate, std::string> ReplacingFile::write(std::string_view bytes) {
  if (!open_) return unexpected(std::string(kNotBeingWrittenText));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so large input goes in pieces of at most 1 GiB: 2.5 GiB
    // needs at least three calls.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data() + done, want, &wrote, nullptr)) {
      // Taken before discard, whose own system calls may replace the last error.
      const std::string why = last_error_text();
      return unexpected(discard("writing " + path_to_utf8(temp_) + " failed: " + why));
    }
    done += wrote;
  }
  return std::monostate{};
}

Expected<std::monostate, std::string> ReplacingFile::commit() {
  if (!open_) return unexpected(std::string(kNotBeingWrittenText));
  auto fail = [&](const std::string& step) {
    const std::string why = last_error_text();
    return unexpected(discard(step + " " + path_to_utf8(temp_) + " failed: " + why));
  };
  if (!::FlushFileBuffers(handle_of(handle_))) return fail("syncing");
  ::CloseHandle(handle_of(handle_));
  // The file was opened without sharing, so it has to be closed before the move. With handle_ at
  // -1, a failed move leaves discard only the deletion.
  handle_ = -1;
  if (!::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail("renaming");
  open_ = false;
  return std::monostate{};
}

Expected<fs::path, std::string> move_aside(const fs::path& path) {
  for (int n = 0; n < 1000; ++n) {
    fs::path bak = path;
    bak += n == 0 ? ".bak" : ".bak." + std::to_string(n);
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name, and the loop goes on from
    // .bak to .bak.1 and so on.
    if (::MoveFileExW(path.c_str(), bak.c_str(), MOVEFILE_WRITE_THROUGH)) return bak;
    const DWORD e = ::GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) continue;
    return unexpected("moving the unreadable file aside to " + path_to_utf8(bak) +
                      " failed: " + os_error_text(static_cast<int>(e)));
  }
  return unexpected(std::string("moving the unreadable file aside failed: no free .bak name"));
}

bool folder_writable(const fs::path& dir) {
  FileHandle probe{INVALID_HANDLE_VALUE};
  const fs::path temp = temporary_beside((dir.empty() ? fs::path(".") : dir) / L".qorm_write_test", probe);
  if (temp.empty()) return false;
  // Closed before the delete, which an open handle without sharing would block.
  probe.close();
  ::DeleteFileW(temp.c_str());
  return true;
}

fs::path executable_dir() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return ".";
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520 characters and on, until the path fits.
    if (n < name.size()) {
      name.resize(n);
      return fs::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

fs::path user_config_dir() {
  const wchar_t* appdata = ::_wgetenv(L"APPDATA");
  // A missing, empty or relative APPDATA gives the current folder.
  if (appdata && *appdata && fs::path(appdata).is_absolute()) return appdata;
  return ".";
}

}  // namespace qorm::platform
