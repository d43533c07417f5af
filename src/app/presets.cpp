// Where the presets file lives, and reading and writing it whole.
#include "app/presets.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

namespace qorm {

namespace {
constexpr const char* kFileName = "qorm_presets.json";
}

std::filesystem::path presets_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::path(".") / kFileName;
  std::filesystem::path dir = exe.parent_path();
  if (dir.empty()) return kFileName;
  return dir / kFileName;
}

PresetStore load_presets_from(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  std::string text;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) text.append(buf, n);
  if (std::ferror(file.get())) return {};  // unreadable, or a folder
  return parse_presets(text).value_or(PresetStore{});
}

void save_presets_to(const std::filesystem::path& path, const PresetStore& store) {
  std::optional<std::string> text = serialize_presets(store);
  if (!text) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text->data(), static_cast<std::streamsize>(text->size()));
  // A failed write is dropped: the store stays in memory for this run.
}

PresetStore load_presets() { return load_presets_from(presets_path()); }

void save_presets(const PresetStore& store) { save_presets_to(presets_path(), store); }

}  // namespace qorm
