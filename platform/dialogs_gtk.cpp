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

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action,
                                                 const std::vector<FileFilter>& filters) {
  if (!ensure_gtk()) return std::nullopt;
  const bool folder = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, action, folder ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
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

std::optional<std::filesystem::path> open_file_dialog(const std::vector<FileFilter>& filters) {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
}

std::optional<std::filesystem::path> pick_folder_dialog() {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {});
}

}  // namespace qorm::platform
