// Whole files read and replaced safely, and the program's own folders: the
// file-system steps that differ between Linux and Windows, for the layers
// above (presets, saved scenes). Error texts name the step, the file and the
// system's reason: "renaming /a/b.json.Xa81 failed: Permission denied (os
// error 13)".
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/expected.h"

namespace qorm::platform {

// Why a whole-file read failed.
struct FileReadError {
  bool missing = false;  // the file does not exist (nothing else is wrong)
  std::string text;      // the system's text, as os_error_text gives it
};

// The bytes of the file at `path` (a folder or an unreadable disk fails).
Expected<std::string, FileReadError> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` so that a reader sees either the
// old file or the whole new one, never a part: the bytes go to a temporary
// file beside it, are flushed to the disk, and the temporary file is renamed
// over `path` (on Windows MoveFileExW with REPLACE_EXISTING and
// WRITE_THROUGH). A failure removes the temporary file and leaves `path` as
// it was. A symbolic link at `path` is kept: its target is replaced. The new
// file can be read by other accounts, as a new file would be.
Expected<std::monostate, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

// The streamed form of replace_file, with its steps and texts: create makes
// the temporary file beside `path` (after following a symbolic link at it),
// write appends to it, commit flushes, closes and renames it over `path`.
// Until commit succeeds `path` is untouched; a failed write or commit, and
// the destructor of an uncommitted file, remove the temporary file. Write and
// commit after a commit or a failure fail with kNotBeingWrittenText.
inline constexpr std::string_view kNotBeingWrittenText = "the file is no longer being written";
class ReplacingFile {
 public:
  static Expected<ReplacingFile, std::string> create(const std::filesystem::path& path);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  Expected<std::monostate, std::string> write(std::string_view bytes);
  Expected<std::monostate, std::string> commit();
  // Where the bytes go until commit (tests look for it).
  const std::filesystem::path& temporary_path() const { return temp_; }

 private:
  ReplacingFile() = default;
  // Closes the handle and removes the temporary file; returns `error`.
  std::string discard(std::string error);
  std::filesystem::path target_;   // the final name, links followed
  std::filesystem::path temp_;     // the file being written
  std::intptr_t handle_ = -1;      // descriptor (Linux) or HANDLE (Windows); -1 when none
  bool open_ = false;              // the temporary file exists and takes writes
};

// Renames `path` to the first free "PATH.bak", "PATH.bak.1", ... without
// replacing anything; returns the new name.
Expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

// The file a symbolic link at `path` finally names (a relative target taken
// from the link's folder); `path` itself when it is no link, or when the
// links go round more than 40 times.
std::filesystem::path final_link_target(const std::filesystem::path& path);

// True when a file can be created in `dir` (a read-only mount, a missing
// permission or a missing folder all say no).
bool folder_writable(const std::filesystem::path& dir);

// The folder of the running executable; "." when it cannot be found.
std::filesystem::path executable_dir();

// The user's folder for program settings: $XDG_CONFIG_HOME (when set and
// absolute) or $HOME/.config on Linux, %APPDATA% on Windows.
std::filesystem::path user_config_dir();

}  // namespace qorm::platform
