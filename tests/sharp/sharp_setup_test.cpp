// Tool setup: locating the tool, and the setup thread's commands, log lines
// and error texts, driven as the panel drives them (app/sharp_jobs.h), with
// fake git, python and pip programs on a private PATH. The panel's own steps
// are tested in tests/app/sharp_jobs_test.cpp.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app/sharp_jobs.h"
#include "sandbox.h"
#include "tool_job_wait.h"
#include "sharp/sharp_settings.h"
#include "sharp/sharp_setup.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::FakeTool;
using testing::Sandbox;

const std::string kClone = "git clone https://github.com/apple/ml-sharp ...\n";
const std::string kInstall = "Installing ml-sharp (pip install -e .) \u2014 this may take several minutes...\n";

std::string log_text(MainApp& app) {
  std::lock_guard lock(app.setup_log->mutex);
  return app.setup_log->text;
}

// Fake tools that behave like the real ones: git makes the clone, python the
// environment with its pip, and pip puts the tool's executable in place.
void add_working_tools(Sandbox& box, const std::string& python_name) {
  const fs::path stage = box.data() / "stage";
  box.add_tool_at(stage / "sharp", {});
  box.add_tool_at(stage / "pip", {"Successfully installed sharp\n", "pip notice\n", 0,
                                  "cp '" + (stage / "sharp").string() + "' .venv/bin/sharp"});
  box.add_tool("git", {"git says", "Cloning into 'ml-sharp'...\n", 0, "mkdir -p \"$3/.git\""});
  box.add_tool(python_name, {"", "", 0, "mkdir -p \"$3/bin\" && cp '" + (stage / "pip").string() + "' \"$3/bin/pip\""});
}

TEST(LocateSharpExe, PrefersWindowsLayoutThenPosixThenBareName) {
  struct Case {
    std::vector<std::string> files, folders;
    std::string want;
  };
  const Case cases[] = {
      {{}, {}, "sharp"},
      {{"ml-sharp/.venv/bin/sharp"}, {}, "ml-sharp/.venv/bin/sharp"},
      {{"ml-sharp/.venv/Scripts/sharp.exe"}, {}, "ml-sharp/.venv/Scripts/sharp.exe"},
      {{"ml-sharp/.venv/bin/sharp", "ml-sharp/.venv/Scripts/sharp.exe"}, {}, "ml-sharp/.venv/Scripts/sharp.exe"},
      {{}, {"ml-sharp/.venv/bin/sharp"}, "ml-sharp/.venv/bin/sharp"},  // a folder exists too
      {{"elsewhere/ml-sharp/.venv/bin/sharp", "ml-sharp/.venv/bin/sharpx"}, {}, "sharp"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    for (const auto& f : c.files) testing::write_file(f, "");
    for (const auto& d : c.folders) fs::create_directories(d);
    EXPECT_EQ(locate_sharp_exe(), c.want);
  }
}

TEST(ToolSetup, FreshInstallClonesCreatesEnvironmentAndInstalls) {
  // "python3" alone serves where no "python" exists (Debian, macOS).
  for (const std::string python : {"python", "python3"}) {
    Sandbox box;
    add_working_tools(box, python);
    MainApp app;
    app.sharp_exe = "sharp";
    start_setup(app);
    finish_setup(app);

    EXPECT_EQ(app.setup_state, SetupState::ready()) << app.setup_state.text;
    EXPECT_EQ(app.sharp_exe, "ml-sharp/.venv/bin/sharp");
    EXPECT_EQ(log_text(app), kClone + "Clone complete.\nCreating Python virtual environment...\nvenv created.\n" +
                                 kInstall + "Successfully installed sharp\n\nml-sharp installed successfully!\n");
    const std::string work = box.work().string();
    const auto git = box.calls("git");
    ASSERT_EQ(git.size(), 1u);
    EXPECT_EQ(git[0].args, (std::vector<std::string>{"clone", "https://github.com/apple/ml-sharp", "ml-sharp"}));
    EXPECT_EQ(git[0].cwd, work);
    const auto py = box.calls(python);
    ASSERT_EQ(py.size(), 1u);
    EXPECT_EQ(py[0].args, (std::vector<std::string>{"-m", "venv", "ml-sharp/.venv"}));
    EXPECT_EQ(py[0].cwd, work);
    const auto pip = box.calls("pip");
    ASSERT_EQ(pip.size(), 1u);
    EXPECT_EQ(pip[0].args, (std::vector<std::string>{"install", "-e", "."}));
    EXPECT_EQ(pip[0].cwd, work + "/ml-sharp");
  }
}

TEST(ToolSetup, SkipsCloneAndVenvThatExistAndStillInstalls) {
  const std::string skipped = "ml-sharp repo already exists, skipping clone.\nvenv already exists, skipping.\n" + kInstall;
  const std::string no_exe =
      "pip installed no sharp executable: neither ml-sharp/.venv/Scripts/sharp.exe nor ml-sharp/.venv/bin/sharp exists";
  struct Case {
    const char* name;
    std::string pip_action;
    SetupState want;
    std::string want_exe, want_log;
  };
  const Case cases[] = {
      {"pip installs the tool", "cp ../stage/sharp .venv/bin/sharp", SetupState::ready(),
       "ml-sharp/.venv/bin/sharp", skipped + "pip output\nml-sharp installed successfully!\n"},
      {"pip installs no executable", "", SetupState::failed(no_exe), "sharp", skipped + "pip output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    add_working_tools(box, "python");
    box.add_tool_at(box.work() / "stage/sharp", {});
    fs::create_directories("ml-sharp/.git");
    box.add_tool_at(box.work() / "ml-sharp/.venv/bin/pip", {"pip output", "", 0, c.pip_action});
    MainApp app;
    app.sharp_exe = "sharp";
    start_setup(app);
    finish_setup(app);

    EXPECT_EQ(app.setup_state, c.want);
    EXPECT_EQ(app.sharp_exe, c.want_exe);
    EXPECT_EQ(log_text(app), c.want_log);
    EXPECT_TRUE(box.calls("git").empty());
    EXPECT_TRUE(box.calls("python").empty());
    EXPECT_EQ(box.calls("pip").size(), 1u);
  }
}

TEST(ToolSetup, EachFailureEndsWithItsTextAndLog) {
  const std::string enoent = "No such file or directory (os error 2)";
  struct Case {
    const char* name;
    std::function<void(Sandbox&)> arrange;
    std::string message, log;
  };
  const auto clone_and_venv_done = [](Sandbox&) { fs::create_directories("ml-sharp/.git"), fs::create_directories("ml-sharp/.venv"); };
  const Case cases[] = {
      {"no git", [](Sandbox&) {}, "git not found: " + enoent, kClone},
      {"git fails",
       [](Sandbox& b) { b.add_tool("git", {"", "fatal: destination path 'ml-sharp' already exists\n", 128, ""}); },
       "git clone failed: fatal: destination path 'ml-sharp' already exists\n",
       kClone + "fatal: destination path 'ml-sharp' already exists\n\n"},
      {"no python",
       [](Sandbox& b) { b.add_tool("git", {"", "", 0, "mkdir -p \"$3/.git\""}); },
       "python not found: " + enoent, kClone + "Clone complete.\nCreating Python virtual environment...\n"},
      {"venv fails",
       [](Sandbox& b) {
         fs::create_directories("ml-sharp/.git");
         b.add_tool("python", {"", "Error: ensurepip is not available\n", 1, ""});
         b.add_tool("python3", {"", "", 0, "mkdir -p \"$3\""});  // not tried: "python" did start
       },
       "venv creation failed: Error: ensurepip is not available\n",
       "ml-sharp repo already exists, skipping clone.\nCreating Python virtual environment...\n"
       "Error: ensurepip is not available\n\n"},
      {"no pip", clone_and_venv_done, "pip failed: " + enoent,
       "ml-sharp repo already exists, skipping clone.\nvenv already exists, skipping.\n" + kInstall},
      {"pip fails",
       [&](Sandbox& b) {
         clone_and_venv_done(b);
         b.add_tool_at(b.work() / "ml-sharp/.venv/bin/pip", {"Collecting sharp\n", "ERROR: bad \xFF project\n", 1, ""});
       },
       "pip install failed: ERROR: bad \xEF\xBF\xBD project\n",
       "ml-sharp repo already exists, skipping clone.\nvenv already exists, skipping.\n" + kInstall +
           "ERROR: bad \xEF\xBF\xBD project\n\n"},
      {"pip killed by a signal",
       [&](Sandbox& b) {
         clone_and_venv_done(b);
         b.add_tool_at(b.work() / "ml-sharp/.venv/bin/pip", {"Collecting sharp\n", "", 0, "kill -KILL $$"});
       },
       "pip install failed: killed by signal SIGKILL (Killed)",
       "ml-sharp repo already exists, skipping clone.\nvenv already exists, skipping.\n" + kInstall +
           "killed by signal SIGKILL (Killed)\n"},
      {"git killed by a signal with output",
       [](Sandbox& b) { b.add_tool("git", {"", "Cloning into 'ml-sharp'...\n", 0, "kill -TERM $$"}); },
       "git clone failed: killed by signal SIGTERM (Terminated)\nCloning into 'ml-sharp'...\n",
       kClone + "killed by signal SIGTERM (Terminated)\nCloning into 'ml-sharp'...\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    c.arrange(box);
    MainApp app;
    app.setup_state = SetupState::not_installed();
    start_setup(app);
    finish_setup(app);
    EXPECT_EQ(app.setup_state, SetupState::failed(c.message));
    EXPECT_EQ(log_text(app), c.log);
  }
}

TEST(ToolSetup, KeepsTheLastMegabyteOfErrorOutput) {
  Sandbox box;
  fs::create_directories("ml-sharp/.git");
  fs::create_directories("ml-sharp/.venv");
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/pip",
                  {"", "", 2, "head -c 3000000 /dev/zero | tr '\\0' E >&2; head -c 1000000 /dev/zero"});
  SharedLog log;
  auto result = run_setup(log);
  ASSERT_FALSE(result);
  const std::string big(kCapturedTailBytes, 'E');  // the last megabyte
  EXPECT_EQ(result.error(), "pip install failed: " + big);
  EXPECT_EQ(log.text, "ml-sharp repo already exists, skipping clone.\nvenv already exists, skipping.\n" + kInstall + big + "\n");
}

TEST(ToolSetup, RetryStartsOverWithAnEmptyLogAndSkipsWhatIsDone) {
  Sandbox box;
  add_working_tools(box, "python");
  box.add_tool_at(box.data() / "stage" / "pip", {"", "ERROR: network down\n", 1, ""});
  MainApp app;
  start_setup(app);
  finish_setup(app);
  ASSERT_EQ(app.setup_state, SetupState::failed("pip install failed: ERROR: network down\n"));

  // The network is back: pip now waits for a go-ahead, then succeeds.
  const fs::path go = box.data() / "go";
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/pip",
                  {"ok\n", "", 0,
                   "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; cp '" +
                       (box.data() / "stage" / "sharp").string() + "' .venv/bin/sharp"});
  start_setup(app);
  EXPECT_EQ(app.setup_state, SetupState::installing("Starting..."));
  EXPECT_EQ(log_text(app).find("network down"), std::string::npos);

  // While pip runs, the progress line is the install notice (no streaming).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    poll_setup(app);
    line = app.setup_state.text;
    if (line + "\n" == kInstall) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(line + "\n", kInstall);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  poll_setup(app);
  EXPECT_EQ(app.setup_state, SetupState::installing(kInstall.substr(0, kInstall.size() - 1)));

  testing::write_file(go, "");
  finish_setup(app);
  EXPECT_EQ(app.setup_state, SetupState::ready());
  EXPECT_EQ(log_text(app), "ml-sharp repo already exists, skipping clone.\nvenv already exists, skipping.\n" + kInstall +
                               "ok\n\nml-sharp installed successfully!\n");
  EXPECT_EQ(box.calls("git").size(), 1u);
  EXPECT_EQ(box.calls("pip").size(), 2u);
}

TEST(ToolSetup, CancelEndsTheRunningProgramAndFails) {
  Sandbox box;
  fs::create_directories("ml-sharp/.git");
  fs::create_directories("ml-sharp/.venv/bin");
  const fs::path pid_file = box.data() / "pip.pid";
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/pip",
                  {"", "", 0, "echo $$ > '" + pid_file.string() + "'; while :; do sleep 1; done"});
  MainApp app;
  start_setup(app);
  const int pip = testing::wait_for_pid(pid_file);
  ASSERT_GT(pip, 0);
  cancel_setup(app);
  finish_setup(app);
  EXPECT_EQ(app.setup_state, SetupState::failed("Cancelled"));
  EXPECT_TRUE(testing::process_ends(pip));
  EXPECT_EQ(log_text(app).find("installed successfully"), std::string::npos);
}

}  // namespace
}  // namespace qorm
