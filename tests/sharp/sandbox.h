// Test sandbox for code that runs outside programs: a temporary folder with
// a working directory (the process chdirs into it), a bin folder that is the
// whole PATH, and fake tools written there as small /bin/sh scripts that
// record each call and answer with chosen output and exit code.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qorm::testing {

// One recorded call of a fake tool.
struct Call {
  std::string cwd;
  std::vector<std::string> args;
};

// What a fake tool does when run: record the call, write `out` to standard
// output and `err` to standard error (any bytes), run `action` (shell text,
// with PATH=/usr/bin:/bin for its own commands) and exit with `exit_code`.
struct FakeTool {
  std::string out;
  std::string err;
  int exit_code = 0;
  std::string action;
};

class Sandbox {
 public:
  Sandbox();   // creates the folders, chdirs into work(), sets PATH=bin()
  ~Sandbox();  // restores the directory and PATH, removes everything
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path data() const { return root_ / "data"; }

  // Writes the fake tool as an executable script at `where` (a folder on
  // PATH by default), recording its calls under the file name of `where`.
  void add_tool(const std::string& name, const FakeTool& tool) { add_tool_at(bin() / name, tool); }
  void add_tool_at(const std::filesystem::path& where, const FakeTool& tool);

  // The calls the tool named `name` recorded, in order.
  std::vector<Call> calls(const std::string& name) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
  std::string old_path_;
  bool had_path_ = false;
};

// Writes `bytes` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file ("" if missing).
std::string read_file(const std::filesystem::path& path);

// The process id a fake tool wrote to `path`, waiting up to 30 s for it;
// 0 when none came.
int wait_for_pid(const std::filesystem::path& path);
// True while the process exists and is not a zombie (an ended child that
// no one has reaped yet counts as ended).
bool process_alive(int pid);
// Waits up to 10 s for the process to end (a killed process takes a moment
// to go); true once it has.
bool process_ends(int pid);

}  // namespace qorm::testing
