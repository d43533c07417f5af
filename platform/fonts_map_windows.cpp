// Font files mapped with a read-only file mapping.
#include <windows.h>

#include "platform/fonts.h"

namespace qorm::platform {

std::optional<FontBytes> FontBytes::map_regular_file(const std::filesystem::path& path, std::uintmax_t size) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ::CloseHandle(file);  // the mapping keeps the file open
  if (mapping == nullptr) return std::nullopt;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  ::CloseHandle(mapping);  // the view keeps the mapping
  if (view == nullptr) return std::nullopt;
  FontBytes bytes;
  bytes.data_ = static_cast<const unsigned char*>(view);
  bytes.size_ = static_cast<std::size_t>(size);
  bytes.owner_ = std::shared_ptr<const void>(view, [](const void* p) { ::UnmapViewOfFile(p); });
  return bytes;
}

}  // namespace qorm::platform
