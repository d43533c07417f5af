// Files read through Windows handles, opened by their UTF-16 names.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "brisa/scene/byte_source.h"
#include "platform/os_error.h"

namespace brisa {
namespace {

// handle_ keeps the HANDLE as an integer; -1, the value of INVALID_HANDLE_VALUE, means that no
// file is owned.
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string last_error_text() { return qorm::os_error_text(static_cast<int>(::GetLastError())); }

}  // namespace

qorm::Expected<FileSource, std::string> FileSource::open(const std::filesystem::path& path) {
  // Folders open too (with backup semantics), so their first read fails as
  // on Linux; devices and pipes are refused before anything is read.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return qorm::unexpected(last_error_text());
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return qorm::unexpected(std::string(kNotRegularFileText));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    // The text is taken before CloseHandle, which may replace the thread's last error.
    const std::string text = last_error_text();
    ::CloseHandle(h);
    return qorm::unexpected(text);
  }
  // Stays empty for a folder, which sends skip() to ByteSource::skip instead of a seek.
  std::optional<std::uint64_t> size;
  // The high half is widened before the shift: high 1 and low 5 give 4294967301 bytes.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return FileSource(reinterpret_cast<std::intptr_t>(h), size);
}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  // Without this test a self-move would close the handle it is about to keep.
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
    // The source moved from is left with -1, so its destructor closes nothing.
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
    pos_ = other.pos_;
  }
  return *this;
}

FileSource::~FileSource() {
  if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

qorm::Expected<std::size_t, std::string> FileSource::read(std::span<std::byte> dst) {
  // ReadFile takes at most 4 GiB - 1 at once; a shorter read is allowed.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(dst.size(), 0x7FFFF000u));
  DWORD got = 0;
  if (!::ReadFile(as_handle(handle_), dst.data(), want, &got, nullptr)) {
    // An end of file reported as an error becomes a read of 0 bytes, not a failure.
    if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return qorm::unexpected(last_error_text());
  }
  // Advances by what was read, not by what was asked for, since skip() computes its absolute
  // target from pos_.
  pos_ += got;
  return static_cast<std::size_t>(got);
}

qorm::Expected<std::uint64_t, std::string> FileSource::skip(std::uint64_t n) {
  if (!size_) return ByteSource::skip(n);
  // With 10 bytes remaining, skip(25) moves 10 and returns 10.
  const std::uint64_t step = std::min(n, *remaining());
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(pos_ + step);
  // A failed seek returns before pos_ changes.
  if (!::SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN)) return qorm::unexpected(last_error_text());
  pos_ += step;
  return step;
}

}  // namespace brisa
