// qorm-info end to end: the built tool run on files of every encoding, with
// and without camera metadata, in text and JSON form, and its packed output.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/scene/load_gaussians.h"
#include "app/camera/scene_framing.h"
#include "brisa/scene/packing.h"
#include "lib/demo_scene.h"
#include "ply_fixture.h"
#include "brisa/scene/ply_metadata.h"

// Runs the info tool as a child process on small scenes written on the spot and compares its
// reports with what the application's own loader, framing and packing code gives for the same
// file. write_scene puts a file in a folder private to the process, then run_info or
// run_info_on_terminal starts the tool and returns what it printed. The expected values are mostly
// computed, not stored, so the tests check that tool and application agree. Files must be closed
// before the tool starts, or it could read a partial scene.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// ctest runs each test of this file as its own process, side by side: every
// process writes its files into a folder of its own.
fs::path scratch_dir() {
  // The folder is removed when static objects are destroyed at normal exit. The error_code
  // overload reports a failed removal without throwing, since an exception leaving a destructor
  // would end the process.
  struct Folder {
    fs::path path;
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  // Initialised on the first call only, so later calls return the same path and the files of one
  // test stay together.
  static const Folder folder{[] {
    const fs::path path = fs::path(testing::TempDir()) / ("qorm_info_" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }()};
  return folder.path;
}

using qorm::tools::PlyWriteFormat;

struct ToolRun {
  int status;
  std::string out;
};

enum class ErrorStream { DevNull, ClosedPipe, AfterStdout };

// Runs qorm-info with `args`, standard output captured, standard error
// dropped, a pipe nobody reads (its reading end closed) or captured after
// standard output. The tool starts
// with the default SIGPIPE action whatever the test runner's is.
ToolRun run_info(const std::vector<std::string>& args, ErrorStream err = ErrorStream::DevNull) {
  const fs::path out_path = scratch_dir() / "qorm_info_stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int pipe_fds[2] = {-1, -1};
  // The reading end is closed before the child starts, so a write to standard error finds no
  // reader and raises SIGPIPE, or fails with EPIPE if the tool ignores the signal. Descriptor 2
  // survives exec because dup2 does not copy the close-on-exec flag.
  if (err == ErrorStream::ClosedPipe && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    ::close(pipe_fds[0]);
  } else if (err == ErrorStream::AfterStdout) {
    // Spawn actions run in the order they were added, so descriptor 1 already points at the
    // capture file here. Both descriptors share one file offset, and neither stream overwrites the
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec. Without this reset, a test runner that ignores
  // SIGPIPE would hide a tool that dies from it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> all = {QORM_INFO_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in all, which must not grow or change until the spawn is
  // done.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ToolRun run{-1, {}};
  if (posix_spawn(&pid, QORM_INFO_EXE, &actions, &attr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child ended by a signal has no exit code and leaves -1, which no expected status matches.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

// The float a JSON number stands for; NaN for null.
float as_float(const nlohmann::json& j) { return j.is_null() ? NAN : static_cast<float>(j.get<double>()); }

// Equality is exact, with no tolerance: a printed number must read back as the same float. NaN
// gets its own branch because it never compares equal to itself.
bool same_float(float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; }

// The size is asserted before any indexing. A failed ASSERT returns from this helper only, so the
// calling test goes on to its next check.
template <class Range>
void expect_floats(const nlohmann::json& j, const Range& expected, const std::string& what) {
  ASSERT_EQ(j.size(), std::size(expected)) << what;
  std::size_t i = 0;
  for (float e : expected) {
    EXPECT_TRUE(same_float(as_float(j[i]), e)) << what << "[" << i << "] " << j[i] << " vs " << e;
    ++i;
  }
}

struct Scene {
  PlyWriteFormat format;
  bool camera;
  std::string name;
};

// The stream closes on return, so the file is complete when the caller starts the tool. A second
// call with the same scene replaces the earlier file.
fs::path write_scene(const Scene& s, std::uint64_t count) {
  const fs::path path = scratch_dir() / s.name;
  std::ofstream out(path, std::ios::binary);
  qorm::tools::write_splat_ply(
      out, count, [&](std::uint64_t i) { return qorm::tools::demo_splat(i, count, 5); }, s.format,
      s.camera ? std::optional(qorm::tools::demo_camera()) : std::nullopt);
  return path;
}

// Later tests pick entries by index: 1 is little-endian without a camera, 3 is big-endian.
// Reordering the table changes what they cover.
const Scene kScenes[] = {
    {PlyWriteFormat::BinaryLittleEndian, true, "le_camera.ply"},
    {PlyWriteFormat::BinaryLittleEndian, false, "le.ply"},
    {PlyWriteFormat::Shuffled, true, "shuffled_camera.ply"},
    {PlyWriteFormat::BinaryBigEndian, false, "be.ply"},
    {PlyWriteFormat::Ascii, false, "ascii.ply"},
};

TEST(QormInfo, TextReportOfEveryEncoding) {
  for (const Scene& s : kScenes) {
    const ToolRun run = run_info({write_scene(s, 7).string()});
    EXPECT_EQ(run.status, 0) << s.name;
    std::istringstream lines(run.out);
    std::string first, line;
    std::getline(lines, first);
    EXPECT_EQ(first, "Loaded " + s.name + " (7 gaussians)");
    // 1280x720 comes from the demo camera, 512x512 is reported when the file has no camera data.
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(run.out.find(s.camera ? "\nimage_size: 1280x720\n" : "\nimage_size: 512x512\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nradius: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\ncamera fov_y: "), std::string::npos) << run.out;
  }
}

TEST(QormInfo, JsonMatchesTheApplicationsLoad) {
  for (const Scene& s : kScenes) {
    const fs::path path = write_scene(s, 6);
    const ToolRun run = run_info({path.string(), "--json", "--gaussians"});
    ASSERT_EQ(run.status, 0) << s.name;
    const auto j = nlohmann::json::parse(run.out);
    const auto splats = qorm::load_gaussians(path);
    ASSERT_TRUE(splats);
    // A scene without a camera is compared with default-constructed metadata, the values expected
    // when the file carries none.
    const brisa::PlyMetadata meta = s.camera ? brisa::PlyMetadata{qorm::tools::demo_camera().extrinsic,
                                                                qorm::tools::demo_camera().intrinsic,
                                                                qorm::tools::demo_camera().image_size}
                                            : brisa::PlyMetadata{};
    // The radius also feeds fit_camera, so the camera checks below depend on it as well.
    const float radius = qorm::scene_radius(*splats);
    const qorm::CameraState camera = qorm::fit_camera(meta, radius);
    EXPECT_EQ(j["status"], "Loaded " + s.name + " (6 gaussians)");
    EXPECT_EQ(j["count"], 6);
    expect_floats(j["metadata"]["extrinsic"], meta.extrinsic, s.name + " extrinsic");
    expect_floats(j["metadata"]["intrinsic"], meta.intrinsic, s.name + " intrinsic");
    EXPECT_EQ(j["metadata"]["image_size"], nlohmann::json(meta.image_size)) << s.name;
    EXPECT_EQ(as_float(j["radius"]), radius) << s.name;
    expect_floats(j["camera"]["view"], camera.view, s.name + " view");
    for (auto [key, value] : {std::pair{"fov_y", camera.fov_y}, {"aspect", camera.aspect},
                              {"z_near", camera.z_near}, {"z_far", camera.z_far}}) {
      EXPECT_EQ(as_float(j["camera"][key]), value) << s.name << " " << key;
    }
    ASSERT_EQ(j["gaussians"].size(), 6u);
    // The count was asserted just above, so indexing up to 5 stays inside the JSON array.
    for (std::size_t i = 0; i < 6; ++i) {
      const auto& g = j["gaussians"][i];
      const auto& e = (*splats)[i];
      expect_floats(g["rotation"], e.rotation, "rotation");
      expect_floats(g["position"], e.position, "position");
      expect_floats(g["scale"], e.scale, "scale");
      EXPECT_EQ(g["color"], nlohmann::json(e.color));
      ASSERT_EQ(g["sh"].size(), 15u);
      for (int k = 0; k < 15; ++k) expect_floats(g["sh"][k], e.sh[k], "sh");
    }
  }
}

TEST(QormInfo, FailedLoadReportsTheErrorAndExitsWithOne) {
  const fs::path path = scratch_dir() / "broken.ply";
  std::ofstream(path, std::ios::binary) << "PLY\nformat ascii 1.0\n";
  const ToolRun text = run_info({path.string()});
  EXPECT_EQ(text.status, 1);
  // The quoted string includes the newline that ended the offending line, so the closing quote
  // falls on the next line of output.
  EXPECT_TRUE(text.out.starts_with("Error: PLY parse error: Line 1: Expected magic number 'ply'.\n\tString: 'PLY\n'"))
      << text.out;
  const ToolRun json = run_info({path.string(), "--json"});
  EXPECT_EQ(json.status, 1);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_TRUE(j["status"].get<std::string>().starts_with("Error: PLY parse error: Line 1:"));
  // Values that need loaded splats are null after a failure, while the metadata still holds its
  // default image size.
  EXPECT_TRUE(j["count"].is_null());
  EXPECT_TRUE(j["radius"].is_null());
  EXPECT_EQ(j["metadata"]["image_size"], nlohmann::json({512, 512}));
  const ToolRun missing = run_info({(scratch_dir() / "nothing.ply").string()});
  EXPECT_EQ(missing.status, 1);
  // Only the first line is compared; if there is no newline, find returns npos and substr yields
  // the whole output.
  EXPECT_EQ(missing.out.substr(0, missing.out.find('\n')),
            "Error: Cannot open file: No such file or directory (os error 2)");
}

// Everything qorm-info writes on a terminal (a pseudo-terminal here) until
// it exits.
std::string run_info_on_terminal(const fs::path& scene) {
  int master = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, so both output
  // streams arrive together at master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // If execve fails, the child must leave through _exit: a plain exit would run the static
    // destructors and delete the scratch folder the parent still uses.
    std::string exe = QORM_INFO_EXE, file = scene.string();
    char* argv[] = {exe.data(), file.data(), nullptr};
    ::execve(exe.c_str(), argv, environ);
    ::_exit(127);
  }
  std::string text;
  if (pid < 0) return text;
  char buffer[4096];
  for (;;) {
    // Output is drained before waitpid. Waiting first could hang, with the child blocked on a full
    // terminal buffer and the parent waiting for its end.
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, std::size_t(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the child has closed the terminal
  }
  ::close(master);
  // Collects the child so that no zombie remains; the exit status is not passed on.
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return text;
}

TEST(QormInfo, ShowsAProgressBarOnlyOnATerminal) {
  // 6000 splats, about 180 reads of 8 KiB, each slowed by 5 ms: the read
  // takes longer than the moment after which the bar appears.
  const fs::path scene = write_scene(kScenes[1], 6000);
  ::setenv("QORM_TEST_READ_DELAY_MS", "5", 1);
  // The delay is set in this process's environment, which both runs inherit. At 5 ms each, 180
  // reads take about 0.9 s.
  const std::string terminal = run_info_on_terminal(scene);
  // A terminal usually turns a newline into carriage return and newline, so a lone carriage return
  // would prove nothing. The match needs the file name and bracket right after it.
  EXPECT_NE(terminal.find("\rle.ply ["), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("%"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("Loaded le.ply (6000 gaussians)"), std::string::npos) << terminal;

  // Not a terminal: no bar on either stream.
  const ToolRun piped = run_info({scene.string()}, ErrorStream::AfterStdout);
  ::unsetenv("QORM_TEST_READ_DELAY_MS");
  EXPECT_EQ(piped.status, 0);
  // A plain file gets no newline translation, so no carriage return is expected at all, although
  // the reads are just as slow as before.
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
  EXPECT_EQ(piped.out.find("le.ply ["), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("Loaded le.ply (6000 gaussians)"), std::string::npos) << piped.out;
}

TEST(QormInfo, WritesThePackedRecords) {
  const fs::path path = write_scene(kScenes[3], 9);
  const fs::path packed = scratch_dir() / "packed.bin";
  const ToolRun run = run_info({path.string(), "--packed", packed.string()});
  ASSERT_EQ(run.status, 0);
  std::ifstream in(packed, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto expected = brisa::pack_gaussians(*qorm::load_gaussians(path));
  // Nine records of 80 bytes make 720. The size is asserted first, so the memcmp below covers
  // exactly that many bytes.
  ASSERT_EQ(bytes.size(), 9u * 80u);
  EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
}

// A file name is any bytes but "/" and NUL, and JSON text is UTF-8: bytes outside
// well-formed UTF-8 are written as \xHH; the rest of the name is kept.
TEST(QormInfo, JsonEscapesFileNamesThatAreNotUtf8) {
  const fs::path dir = scratch_dir() / "qorm_info_names";
  fs::create_directories(dir);
  // A hex escape takes in every hex digit that follows, so each one here is followed by a space, a
  // backslash or a dot. A letter from a to f right after it would become part of the byte.
  const std::string name = "caf\xe9 \xc3\xa9\xff\xc0\xaf.ply";  // Latin-1 e-acute, UTF-8 e-acute, 0xFF, overlong '/'
  {
    std::ofstream out(dir / name, std::ios::binary);
    qorm::tools::write_splat_ply(out, 2, plytest::sample_record, PlyWriteFormat::BinaryLittleEndian, std::nullopt);
  }
  const ToolRun run = run_info({(dir / name).string(), "--json"});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto j = nlohmann::json::parse(run.out);
  // The first byte is followed by a space and is no complete sequence, so it becomes \xE9. The
  // pair C3 A9 is well formed and stays. FF, C0 and AF are escaped one by one. The doubled
  // backslashes stand for single ones in the parsed string.
  EXPECT_EQ(j["status"], "Loaded caf\\xE9 \xc3\xa9\\xFF\\xC0\\xAF.ply (2 gaussians)");
  EXPECT_EQ(j["count"], 2);
}

// Standard error closed by its reader: the log lines fail to be written and
// the tool still reports and exits normally.
TEST(QormInfo, ClosedStandardErrorDoesNotEndTheTool) {
  const fs::path path = scratch_dir() / "closed_stderr.ply";
  {
    // The inner block closes the stream, so the scene is fully on disk before the run.
    std::ofstream out(path, std::ios::binary);
    qorm::tools::write_splat_ply(out, 3, plytest::sample_record, PlyWriteFormat::BinaryLittleEndian, std::nullopt);
  }
  const ToolRun run = run_info({path.string()}, ErrorStream::ClosedPipe);
  // Death by SIGPIPE would show up as -1 here, because run_info gives a real status only for a
  // normal exit.
  EXPECT_EQ(run.status, 0) << "ended by a signal or failed";
  EXPECT_TRUE(run.out.starts_with("Loaded closed_stderr.ply (3 gaussians)\n")) << run.out;
}

}  // namespace
