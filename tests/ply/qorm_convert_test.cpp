// qorm-convert end to end: the built tool converts a PLY scene into
// compressed PLY and back, and a failure prints "Error: ..." on standard
// error, exits 1 and leaves no file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/load_gaussians.h"
#include "ply_fixture.h"

// Runs the converter as a child process and checks its exit status, its two output streams and the
// files it leaves. The fixture hands each test an empty folder. run_convert captures the streams
// in two files there, reads them back and deletes them before it returns, so whatever remains in
// the folder was written by the tool. The round trip passes the first run's output to a second
// run, and the failure test walks a table of argument lists.
extern char** environ;

namespace {

namespace fs = std::filesystem;
const fs::path kScene = fs::path(QORM_TEST_DATA_DIR) / "formats" / "scene.ply";

// A status of -1 means the tool never started or was ended by a signal; a real exit code lies
// between 0 and 255.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

ToolRun run_convert(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), QORM_CONVERT_EXE);
  std::vector<char*> argv;
  // The pointers borrow the buffers of args, so the loop takes references and args must stay
  // unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ToolRun run;
  pid_t pid;
  if (posix_spawn(&pid, QORM_CONVERT_EXE, &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_file(out);
  run.err = read_file(err);
  // Both captures go away here because the failure test demands an empty folder after each run.
  fs::remove(out);
  fs::remove(err);
  return run;
}

class QormConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; a folder left behind under a
    // reused id is cleared first.
    dir_ = fs::path(testing::TempDir()) / ("qorm_convert_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(QormConvert, RoundTripThroughCompressedPlyKeepsTheSplats) {
  const fs::path packed = dir_ / "scene.compressed.ply", back = dir_ / "back.ply";
  const ToolRun there = run_convert(dir_, {kScene.string(), packed.string()});
  ASSERT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.out, "Wrote " + packed.string() + " (3600 splats)\n");
  const ToolRun again = run_convert(dir_, {packed.string(), back.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  // Compressed PLY to PLY loses nothing more: the PLY holds the compressed
  // scene value for value.
  auto want = qorm::load_gaussians(packed), got = qorm::load_gaussians(back);
  ASSERT_TRUE(want && got);
  EXPECT_TRUE(plytest::same_bits(*got, *want));
  EXPECT_EQ(got->size(), 3600u);
}

TEST_F(QormConvert, FailuresSayErrorAndLeaveNoFile) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  // A conversion that fails exits with 1, a wrong number of arguments with 2.
  const Case cases[] = {
      {{(dir_ / "missing.ply").string(), (dir_ / "out.ply").string()}, 1, "Error: Cannot open file: "},
      {{kScene.string(), (dir_ / "out.obj").string()},
       1,
       "Error: unknown scene format for out.obj (use .ply, .compressed.ply, .spz, .sog or .splat)\n"},
      {{kScene.string()}, 2, "usage: qorm-convert IN OUT\n"},
      {{kScene.string(), (dir_ / "out.ply").string(), "--fast"}, 2, "usage: qorm-convert IN OUT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = run_convert(dir_, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // The text may stand anywhere in standard error, so other lines printed before it do not fail
    // the case.
    EXPECT_NE(run.err.find(c.err_start), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

}  // namespace
