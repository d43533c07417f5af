// Native file and folder dialogs (GTK 3's native file chooser on Linux, the
// shell's IFileOpenDialog and IFileSaveDialog on Windows).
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

// Lets the user pick one existing file, offering the given filters. An
// empty `title` leaves the system's own (GTK names the dialog after the
// program).
std::optional<std::filesystem::path> open_file_dialog(const std::vector<FileFilter>& filters,
                                                      const std::string& title = {});

// Lets the user pick one folder.
std::optional<std::filesystem::path> pick_folder_dialog();

// Lets the user name a file to write, starting in `folder` with
// `proposed_name` filled in; replacing an existing file asks first. The
// first filter is the one shown at the start; `title` names the dialog
// ("Save Scene As").
std::optional<std::filesystem::path> save_file_dialog(const std::vector<FileFilter>& filters,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& proposed_name,
                                                      const std::string& title);

}  // namespace qorm::platform
