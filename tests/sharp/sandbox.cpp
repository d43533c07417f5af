// Temporary folders, PATH and fake tool scripts for the tool tests.
#include "sandbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>
#include <stdexcept>

namespace qorm::testing {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int wait_for_pid(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

bool process_alive(int pid) {
  // The state follows the last ')' of /proc/PID/stat (the name may hold one).
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

bool process_ends(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (process_alive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !process_alive(pid);
}

Sandbox::Sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "qorm-sharp-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(tmpl);
  fs::create_directories(work());
  fs::create_directories(bin());
  fs::create_directories(data());
  old_cwd_ = fs::current_path();
  fs::current_path(work());
  if (const char* p = ::getenv("PATH")) {
    had_path_ = true;
    old_path_ = p;
  }
  ::setenv("PATH", bin().c_str(), 1);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::current_path(old_cwd_, ec);
  if (had_path_) {
    ::setenv("PATH", old_path_.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  fs::remove_all(root_, ec);
}

void Sandbox::add_tool_at(const fs::path& where, const FakeTool& tool) {
  const std::string name = where.filename().string();
  const fs::path out = data() / (name + ".out");
  const fs::path err = data() / (name + ".err");
  write_file(out, tool.out);
  write_file(err, tool.err);
  std::ostringstream s;
  s << "#!/bin/sh\n"
    << "PATH=/usr/bin:/bin\nexport PATH\n"
    << "rec='" << (data() / (name + ".calls")).string() << "'\n"
    << "printf 'call\\n' >> \"$rec\"\n"
    << "printf 'cwd %s\\n' \"$(pwd -P)\" >> \"$rec\"\n"
    << "for a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$rec\"; done\n"
    << "cat '" << out.string() << "'\n"
    << "cat '" << err.string() << "' >&2\n"
    << tool.action << "\n"
    << "exit " << tool.exit_code << "\n";
  write_file(where, s.str());
  fs::permissions(where, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<Call> Sandbox::calls(const std::string& name) const {
  std::vector<Call> calls;
  std::istringstream in(read_file(data() / (name + ".calls")));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "call") {
      calls.emplace_back();
    } else if (!calls.empty() && line.rfind("cwd ", 0) == 0) {
      calls.back().cwd = line.substr(4);
    } else if (!calls.empty() && line.rfind("arg ", 0) == 0) {
      calls.back().args.push_back(line.substr(4));
    }
  }
  return calls;
}

}  // namespace qorm::testing
