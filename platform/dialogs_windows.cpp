// The shell's common item dialogs (IFileOpenDialog, IFileSaveDialog), owned by the active
// window so it stays in front of it.
#include "platform/dialogs.h"

#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "platform/log.h"
#include "platform/windows_text.h"

namespace qorm::platform {
namespace {

// COM for the calling thread while the dialog is up; a thread that already
// has COM in another mode keeps it.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Releases a COM interface.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// Where a save dialog starts: its folder and the name filled in.
struct SaveStart {
  std::filesystem::path folder;
  std::filesystem::path name;
};

// The open dialog (files or, with `folder`, folders), or with `save` the
// save dialog; both are IFileDialog.
std::optional<std::filesystem::path> run_dialog(bool folder, const std::vector<FileFilter>& filters,
                                                const std::string& title, const SaveStart* save = nullptr) {
  ComScope com;
  if (!com.usable()) return std::nullopt;
  Released<IFileDialog> dialog;
  const HRESULT made =
      save ? ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))
           : ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
  if (FAILED(made)) {
    log::get("qorm::platform")->warn("Native dialogs unavailable: the file dialog could not be created");
    return std::nullopt;
  }
  DWORD options = 0;
  dialog.p->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  if (save)
    options |= FOS_OVERWRITEPROMPT;
  else
    options |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  dialog.p->SetOptions(options);
  if (!title.empty()) dialog.p->SetTitle(wide_from_utf8(title).c_str());
  if (save) {
    Released<IShellItem> start;
    if (!save->folder.empty() && SUCCEEDED(::SHCreateItemFromParsingName(save->folder.wstring().c_str(), nullptr,
                                                                         IID_PPV_ARGS(&start.p))))
      dialog.p->SetFolder(start.p);
    dialog.p->SetFileName(save->name.wstring().c_str());
  }

  // The filters' texts live until the dialog is gone.
  std::vector<std::wstring> names, patterns;
  for (const auto& f : filters) {
    std::string joined;
    for (const auto& p : filter_patterns(f)) joined += (joined.empty() ? "" : ";") + p;
    names.push_back(wide_from_utf8(f.name));
    patterns.push_back(wide_from_utf8(joined));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty()) dialog.p->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  if (FAILED(dialog.p->Show(::GetActiveWindow()))) return std::nullopt;  // cancelled
  Released<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::filesystem::path picked(path);
  ::CoTaskMemFree(path);
  return picked;
}

}  // namespace

std::optional<std::filesystem::path> open_file_dialog(const std::vector<FileFilter>& filters,
                                                      const std::string& title) {
  return run_dialog(false, filters, title);
}

std::optional<std::filesystem::path> pick_folder_dialog() { return run_dialog(true, {}, {}); }

std::optional<std::filesystem::path> save_file_dialog(const std::vector<FileFilter>& filters,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& proposed_name,
                                                      const std::string& title) {
  const SaveStart start{folder, proposed_name};
  return run_dialog(false, filters, title, &start);
}

}  // namespace qorm::platform
