// Where the presets file lives, reading it, and writing it safely: merged
// with what another window wrote, through a synced temporary file renamed
// over the old one, with an unreadable old file kept aside.
#include "app/presets/presets.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "platform/log.h"

namespace qorm {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "qorm_presets.json";

std::string os_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path();
}

// True when a file can be created in `dir` (a read-only mount, missing
// permission or a missing folder all say no, whoever runs the program).
bool folder_writable(const fs::path& dir) {
  std::string probe = ((dir.empty() ? fs::path(".") : dir) / ".qorm_write_test.XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// The outcome of reading the file as it is now.
struct FileRead {
  enum class Kind { Missing, Unreadable, Malformed, Read };
  Kind kind = Kind::Missing;
  int error = 0;                     // Unreadable: the error number
  PresetStore store;                 // Read: the usable presets
  std::vector<std::string> refused;  // Read: presets left out for their values
};

FileRead read_file(const fs::path& path) {
  FileRead r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.kind = errno == ENOENT ? FileRead::Kind::Missing : FileRead::Kind::Unreadable;
    r.error = errno;
    return r;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      r.kind = FileRead::Kind::Unreadable;  // a folder, or a failing disk
      r.error = errno;
      ::close(fd);
      return r;
    }
  }
  ::close(fd);
  auto parsed = parse_presets(text, &r.refused);
  if (!parsed) {
    r.kind = FileRead::Kind::Malformed;
    return r;
  }
  r.kind = FileRead::Kind::Read;
  r.store = std::move(*parsed);
  return r;
}

// Renames `path` to the first free "PATH.bak", "PATH.bak.1", ... without
// replacing anything. Returns the new name.
Expected<fs::path, std::string> move_aside(const fs::path& path) {
  for (int n = 0; n < 1000; ++n) {
    fs::path bak = path;
    bak += n == 0 ? ".bak" : ".bak." + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bak.c_str(), RENAME_NOREPLACE) == 0) return bak;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without RENAME_NOREPLACE
      struct stat st;
      if (::lstat(bak.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), bak.c_str()) == 0) return bak;
    }
    return unexpected("moving the unreadable file aside to " + bak.string() + " failed: " + os_text(errno));
  }
  return unexpected(std::string("moving the unreadable file aside failed: no free .bak name"));
}

// Writes all of `text` to `fd`.
int write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string save_error(const fs::path& path, const std::string& what) {
  return "Error: could not save presets to " + path.string() + ": " + what;
}

// Every name whose preset differs between `mine` and `base` (added, changed
// or deleted here) comes from `mine`; every other name from `theirs`.
PresetStore merge(const PresetStore& mine, const PresetStore& base, const PresetStore& theirs) {
  std::set<std::string> names;
  for (const auto* s : {&mine, &base, &theirs})
    for (const auto& [name, p] : s->presets) names.insert(name);
  auto find = [](const PresetStore& s, const std::string& name) -> const ControlPreset* {
    auto it = s.presets.find(name);
    return it == s.presets.end() ? nullptr : &it->second;
  };
  PresetStore merged;
  for (const std::string& name : names) {
    const ControlPreset* m = find(mine, name);
    const ControlPreset* b = find(base, name);
    const bool changed_here = (m == nullptr) != (b == nullptr) || (m && *m != *b);
    const ControlPreset* pick = changed_here ? m : find(theirs, name);
    if (pick) merged.presets[name] = *pick;
  }
  return merged;
}

}  // namespace

fs::path config_presets_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path config;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home && *home ? home : "";
    if (home_dir.empty()) {
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
    }
    config = fs::path(home_dir.empty() ? "." : home_dir) / ".config";
  }
  return config / "qorm" / kFileName;
}

PresetsFile locate_presets_for(const fs::path& exe_dir) {
  const fs::path beside = exe_dir.empty() ? fs::path(kFileName) : exe_dir / kFileName;
  PresetsFile file;
  if (folder_writable(exe_dir)) {
    file.path = beside;
  } else {
    file.path = config_presets_path();
    file.legacy = beside;
  }
  return file;
}

PresetsFile locate_presets() { return locate_presets_for(executable_dir()); }

fs::path presets_path() { return locate_presets().path; }

PresetStore load_presets(PresetsFile& file) {
  fs::path from = file.path;
  std::error_code ec;
  const bool from_legacy = file.legacy && !fs::exists(fs::symlink_status(file.path, ec));
  if (from_legacy) from = *file.legacy;
  FileRead r = read_file(from);
  for (const std::string& why : r.refused) {
    log::get("qorm::presets")->warn("Preset {} in {} refused: {}", why.substr(0, why.find(':')), from.string(),
                                    why.substr(why.find(':') + 2));
  }
  // What was read from elsewhere is not yet in our file: all of it counts
  // as this window's, so the first save carries it over.
  file.synced = from_legacy ? PresetStore{} : r.store;
  return r.store;
}

PresetStore load_presets() {
  PresetsFile file = locate_presets();
  return load_presets(file);
}

PresetStore load_presets_from(const fs::path& path) { return read_file(path).store; }

namespace {

// The file a save replaces: `path` itself, or for a symbolic link (dotfile
// managers keep the real file elsewhere) the file it leads to, followed
// through at most 40 links, so the link stays a link.
fs::path link_target(const fs::path& path) {
  fs::path at = path;
  std::error_code ec;
  for (int i = 0; i < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++i) {
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) break;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

}  // namespace

Expected<std::monostate, std::string> save_presets_to(const fs::path& given, const PresetStore& store) {
  const fs::path path = link_target(given);
  std::optional<std::string> text = serialize_presets(store);
  if (!text) return unexpected(save_error(path, "a preset name is not valid UTF-8"));
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unexpected(save_error(path, "creating the folder failed: " + os_text(ec.value())));

  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return unexpected(save_error(path, "creating a temporary file failed: " + os_text(errno)));
  auto fail = [&](const std::string& step, int error) {
    ::unlink(temp.c_str());
    return unexpected(save_error(path, step + " " + temp + " failed: " + os_text(error)));
  };
  ::fchmod(fd, 0644);  // mkstemp's 0600 would hide the file from other accounts
  if (int e = write_all(fd, *text); e != 0) {
    ::close(fd);
    return fail("writing", e);
  }
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail("syncing", e);
  }
  if (::close(fd) != 0) return fail("closing", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("renaming", errno);
  // Make the rename itself durable; a failure here leaves a complete file.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::monostate{};
}

Expected<std::monostate, std::string> save_presets(PresetStore& store, PresetsFile& file) {
  FileRead now = read_file(file.path);
  if (now.kind == FileRead::Kind::Unreadable) {
    return unexpected(save_error(file.path, "reading the file first failed: " + os_text(now.error)));
  }
  if (now.kind == FileRead::Kind::Malformed || !now.refused.empty()) {
    auto bak = move_aside(file.path);
    if (!bak) return unexpected(save_error(file.path, bak.error()));
    log::get("qorm::presets")
        ->warn("Presets file {} could not be read in full; kept it as {}", file.path.string(), bak->string());
  }
  PresetStore merged = merge(store, file.synced, now.store);
  auto written = save_presets_to(file.path, merged);
  if (!written) return written;
  store = merged;
  file.synced = std::move(merged);
  return std::monostate{};
}

}  // namespace qorm
