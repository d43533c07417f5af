// Byte sources under the PLY readers: an open file (RAII descriptor) or a
// block of memory, each able to say how many bytes are left when it knows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/expected.h"

namespace brisa {

// The text for a path that names a FIFO, a device or a socket.
inline constexpr char kNotRegularFileText[] = "Not a regular file";

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `dst.size()` bytes; 0 only at the end of the data (or for an
  // empty `dst`). Fails with the system's error text.
  virtual qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) = 0;
  // Bytes left to read, when known: exact for memory and regular files,
  // nullopt for pipes and devices. Readers use it to refuse declared sizes
  // that cannot be present before allocating for them.
  virtual std::optional<std::uint64_t> remaining() const { return std::nullopt; }
  // Passes over `n` bytes; returns how many were passed over (fewer only at
  // the end of the data). The default reads and discards.
  virtual qorm::Expected<std::uint64_t, std::string> skip(std::uint64_t n);
};

// A view of bytes owned by the caller, who keeps them alive while reading.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::string_view text)
      : bytes_(reinterpret_cast<const std::byte*>(text.data()), text.size()) {}
  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override;
  std::optional<std::uint64_t> remaining() const override { return bytes_.size() - pos_; }
  qorm::Expected<std::uint64_t, std::string> skip(std::uint64_t n) override;

 private:
  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
};

// A file opened for reading; closed when the object is destroyed. One file
// per platform provides it (file_source_posix.cpp, file_source_windows.cpp).
class FileSource final : public ByteSource {
 public:
  // Opens `path`, which must name a regular file (or a link to one); fails
  // with qorm::os_error_text of the failure, or kNotRegularFileText for a FIFO, a
  // device or a socket. A folder opens, and its first read fails.
  static qorm::Expected<FileSource, std::string> open(const std::filesystem::path& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override;
  std::optional<std::uint64_t> remaining() const override;
  qorm::Expected<std::uint64_t, std::string> skip(std::uint64_t n) override;

 private:
  explicit FileSource(std::intptr_t handle, std::optional<std::uint64_t> size) : handle_(handle), size_(size) {}
  std::intptr_t handle_ = -1;  // a descriptor (POSIX) or a HANDLE (Windows); -1: none
  std::optional<std::uint64_t> size_;  // regular files only
  std::uint64_t pos_ = 0;
};

}  // namespace brisa
