// Native file and folder dialogs (GTK 3's native file chooser on Linux, the
// shell's IFileOpenDialog on Windows).
// Each call is modal: it blocks the UI thread until the dialog is closed.
// Cancelling, or a system without a usable dialog, returns none.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qorm::platform {

// A named filter of file extensions, written without the dot ("ply").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The glob patterns a filter stands for, one per extension, in order
// ("ply" gives "*.ply").
std::vector<std::string> filter_patterns(const FileFilter& filter);

// Lets the user pick one existing file, offering the given filters.
std::optional<std::filesystem::path> open_file_dialog(const std::vector<FileFilter>& filters);

// Lets the user pick one folder.
std::optional<std::filesystem::path> pick_folder_dialog();

}  // namespace qorm::platform
