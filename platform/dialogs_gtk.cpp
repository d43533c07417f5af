// GTK 3 native file chooser dialogs. GTK is initialised on first use, on
// its own display connection beside the GLFW window.
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include "platform/log.h"

namespace qorm::platform {
namespace {

bool ensure_gtk() {
  static const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!ok) qorm::log::get("qorm::platform")->warn("Native dialogs unavailable: GTK could not be initialised");
  return ok;
}

// Lets GTK finish pending work (unmapping the closed dialog) before the UI
// thread goes back to the GLFW loop.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Where a save dialog starts: its folder and the name filled in.
struct SaveStart {
  std::filesystem::path folder;
  std::filesystem::path name;
};

const char* accept_label(GtkFileChooserAction action) {
  switch (action) {
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER: return "_Select";
    case GTK_FILE_CHOOSER_ACTION_SAVE: return "_Save";
    default: return "_Open";
  }
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action, const std::vector<FileFilter>& filters,
                                                 const std::string& title, const SaveStart* save = nullptr) {
  if (!ensure_gtk()) return std::nullopt;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), nullptr,
                                                             action, accept_label(action), "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!save->folder.empty()) gtk_file_chooser_set_current_folder(chooser, save->folder.c_str());
    gtk_file_chooser_set_current_name(chooser, save->name.c_str());
  }
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : filter_patterns(f)) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  std::optional<std::filesystem::path> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      picked = std::filesystem::path(name);  // the file system's own bytes
      g_free(name);
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  drain_gtk_events();
  return picked;
}

}  // namespace

std::optional<std::filesystem::path> open_file_dialog(const std::vector<FileFilter>& filters,
                                                      const std::string& title) {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, filters, title);
}

std::optional<std::filesystem::path> pick_folder_dialog() {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, {});
}

std::optional<std::filesystem::path> save_file_dialog(const std::vector<FileFilter>& filters,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& proposed_name,
                                                      const std::string& title) {
  const SaveStart start{folder, proposed_name};
  return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, filters, title, &start);
}

}  // namespace qorm::platform
