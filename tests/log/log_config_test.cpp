// The process logger as a user configures it: SPDLOG_LEVEL filters records
// per target, QORM_LOG_STYLE switches colour, and each record names its
// target. Checked on the standard error of qorm-info reading a small scene.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One splat with only a position, binary little-endian, no camera elements.
fs::path write_scene() {
  const fs::path path = fs::path(testing::TempDir()) / "log_config_scene.ply";
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex 1\n"
         "property float x\nproperty float y\nproperty float z\nend_header\n";
  const float xyz[3] = {1, 2, 3};
  out.write(reinterpret_cast<const char*>(xyz), sizeof xyz);
  return path;
}

// Runs qorm-info on `scene` with the logging variables set as given (an
// empty value leaves the variable unset) and returns its standard error.
std::string run_stderr(const fs::path& scene, const std::string& level, const std::string& style) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("SPDLOG_LEVEL=") || entry.starts_with("QORM_LOG_STYLE=")) continue;
    env.emplace_back(entry);
  }
  if (!level.empty()) env.push_back("SPDLOG_LEVEL=" + level);
  if (!style.empty()) env.push_back("QORM_LOG_STYLE=" + style);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path err_path = fs::path(testing::TempDir()) / "log_config_stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string exe = QORM_INFO_EXE, arg = scene.string();
  char* argv[] = {exe.data(), arg.data(), nullptr};
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(err_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct LogCase {
  const char* level;
  const char* style;
  bool metadata_line;  // "Metadata: ..." on qorm::ply_loader
  bool reading_line;   // "Reading PLY format ..." on brisa::gaussian
  bool colour;
};

TEST(LogConfig, LevelFilterPerTargetAndColourFollowTheEnvironment) {
  const fs::path scene = write_scene();
  const LogCase cases[] = {
      {"", "", true, true, false},  // default info; not a terminal, so no colour
      {"off", "", false, false, false},
      {"warn", "", false, false, false},
      {"info,brisa::gaussian=off", "", true, false, false},
      {"off,qorm::ply_loader=info", "", true, false, false},
      {"", "always", true, true, true},
      {"", "never", true, true, false},
      {"", "sometimes", true, true, false},  // anything else: automatic
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(std::string("SPDLOG_LEVEL=") + c.level + " QORM_LOG_STYLE=" + c.style);
    const std::string err = run_stderr(scene, c.level, c.style);
    EXPECT_EQ(has(err, "Metadata: image=512x512, fx=500, fy=500"), c.metadata_line) << err;
    EXPECT_EQ(has(err, "Reading PLY format with 1 Gaussians"), c.reading_line) << err;
    EXPECT_EQ(has(err, "\x1b["), c.colour) << err;
  }
}

TEST(LogConfig, RecordsNameTheirTarget) {
  const std::string err = run_stderr(write_scene(), "", "never");
  std::istringstream lines(err);
  bool metadata = false, reading = false;
  for (std::string line; std::getline(lines, line);) {
    if (has(line, "Metadata: ")) metadata = has(line, "qorm::ply_loader");
    if (has(line, "Reading PLY format")) reading = has(line, "brisa::gaussian");
  }
  EXPECT_TRUE(metadata) << err;
  EXPECT_TRUE(reading) << err;
}

}  // namespace
