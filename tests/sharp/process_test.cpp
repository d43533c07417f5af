// The process runner: argument passing without a shell, program resolution,
// working directory, closed input, exit status, concurrent capture of large
// output, start failures and lossy UTF-8 decoding.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "sandbox.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using testing::FakeTool;
using testing::Sandbox;

TEST(RunProcess, PassesArgumentsVerbatimWithoutAShell) {
  Sandbox box;
  box.add_tool("echoer", {});
  const std::vector<std::string> args = {"two words", "$HOME", "*", "'q'", "", "a;b|c", "中文"};
  auto r = run_process({"echoer", args, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success());
  auto calls = box.calls("echoer");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, args);
  EXPECT_EQ(calls[0].cwd, box.work().string());
}

TEST(RunProcess, ReportsExitCodesSignalsAndBothOutputs) {
  Sandbox box;
  struct Case {
    int code;
    std::string action;
    std::optional<int> want_code;
    int want_signal;
  };
  const Case cases[] = {
      {0, "", 0, 0},
      {1, "", 1, 0},
      {42, "", 42, 0},
      {0, "kill -9 $$", std::nullopt, 9},
  };
  for (const auto& c : cases) {
    box.add_tool("t", {"to stdout", "to stderr \xFF", c.code, c.action});
    auto r = run_process({"t", {}, {}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, c.want_code);
    EXPECT_EQ(r->signal, c.want_signal);
    EXPECT_EQ(r->success(), c.want_code == 0);
    EXPECT_EQ(r->stdout_text, "to stdout");
    EXPECT_EQ(r->stderr_text, "to stderr \xEF\xBF\xBD");
  }
}

TEST(RunProcess, StandardInputIsNotConnected) {
  Sandbox box;
  // `cat` copies its standard input; on /dev/null it ends at once.
  box.add_tool("reader", {"", "", 0, "printf '[%s]' \"$(cat)\""});
  auto r = run_process({"reader", {}, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "[]");
}

TEST(RunProcess, KeepsTheLastMegabyteOfBothStreamsWithoutDeadlock) {
  Sandbox box;
  // Fills standard error first, then standard output, then both again: a
  // reader that drained one pipe at a time would block the child forever.
  const std::string action =
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o;"
      "head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 1000000 /dev/zero | tr '\\0' o;"
      "echo err-end >&2; echo out-end";
  box.add_tool("noisy", {"", "", 3, action});
  auto r = run_process({"noisy", {}, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stderr_text, std::string(kCapturedTailBytes - 8, 'e') + "err-end\n");
  EXPECT_EQ(r->stdout_text, std::string(kCapturedTailBytes - 8, 'o') + "out-end\n");
}

TEST(RunProcess, AShortenedStreamStartsAtACharacter) {
  Sandbox box;
  // 400,000 three-byte characters, then "xy": the cut lands inside a character.
  box.add_tool("cjk", {"", "", 0, "i=0; s=''; while [ $i -lt 1000 ]; do s=\"$s\xE4\xB8\xAD\"; i=$((i+1)); done;"
                                  "j=0; while [ $j -lt 400 ]; do printf '%s' \"$s\"; j=$((j+1)); done; printf xy"});
  auto r = run_process({"cjk", {}, {}});
  ASSERT_TRUE(r) << r.error();
  std::string want;
  for (size_t i = 0; i < (kCapturedTailBytes - 2) / 3; ++i) want += "\xE4\xB8\xAD";
  EXPECT_EQ(r->stdout_text.size(), want.size() + 2);
  EXPECT_TRUE(r->stdout_text == want + "xy") << r->stdout_text.substr(0, 12);
}

TEST(RunProcess, ABackgroundChildHoldingThePipesDoesNotKeepTheRunWaiting) {
  Sandbox box;
  const fs::path pid_file = box.data() / "bg.pid";
  box.add_tool("starter", {"started\n", "", 0, "sleep 300 & echo $! > '" + pid_file.string() + "'"});
  auto r = run_process({"starter", {}, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stdout_text, "started\n");
  // The run came back while the child, holding both pipes, still runs.
  const int child = testing::wait_for_pid(pid_file);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(testing::process_alive(child));
  ::kill(child, SIGKILL);
}

TEST(RunProcess, AStopEndsTheProgramsGroupAfterAGraceWhenItIgnoresTerminate) {
  struct Case {
    const char* name;
    std::string prelude;
    int want_signal;
  };
  const Case cases[] = {{"obeys SIGTERM", "", SIGTERM}, {"ignores SIGTERM", "trap '' TERM; ", SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const std::string data = box.data().string();
    box.add_tool("endless", {"", "", 0,
                             c.prelude + "sleep 300 & echo $! > '" + data + "/bg.pid'; echo $$ > '" + data +
                                 "/tool.pid'; while :; do sleep 1; done"});
    ProcessStop stop;
    std::thread stopper([&] {
      if (testing::wait_for_pid(box.data() / "bg.pid") > 0) stop.request();
    });
    auto r = run_process({"endless", {}, {}}, &stop);
    stopper.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, std::nullopt);
    EXPECT_EQ(r->signal, c.want_signal);
    EXPECT_TRUE(testing::process_ends(testing::wait_for_pid(box.data() / "tool.pid")));
    EXPECT_TRUE(testing::process_ends(testing::wait_for_pid(box.data() / "bg.pid")));
  }
}

TEST(RunProcess, AStopRequestedBeforeTheStartKeepsTheProgramFromStarting) {
  Sandbox box;
  box.add_tool("t", {});
  ProcessStop stop;
  stop.request();
  auto r = run_process({"t", {}, {}}, &stop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cancelled");
  EXPECT_TRUE(box.calls("t").empty());
}

TEST(RunProcess, AnExitSignalToUsEndsTheRunningProgramsToo) {
  Sandbox box;
  const fs::path pid_file = box.data() / "tool.pid";
  box.add_tool("endless", {"", "", 0, "echo $$ > '" + pid_file.string() + "'; while :; do sleep 1; done"});
  // A forked copy of this process runs the tool and is then ended by SIGTERM.
  EXPECT_EXIT(
      {
        end_running_programs_on_exit_signals();
        std::thread([] { (void)run_process({"endless", {}, {}}); }).detach();
        if (testing::wait_for_pid(pid_file) > 0) ::raise(SIGTERM);
        std::exit(1);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  const int tool = testing::wait_for_pid(pid_file);
  ASSERT_GT(tool, 0);
  EXPECT_TRUE(testing::process_ends(tool));
  ::kill(tool, SIGKILL);
}

TEST(SignalText, NamesTheSignal) {
  EXPECT_EQ(signal_text(SIGKILL), "killed by signal SIGKILL (Killed)");
  EXPECT_EQ(signal_text(SIGSEGV), "killed by signal SIGSEGV (Segmentation fault)");
  EXPECT_EQ(signal_text(SIGTERM), "killed by signal SIGTERM (Terminated)");
}

TEST(RunProcess, ResolvesRelativePathsAgainstOurDirectoryNotTheChilds) {
  Sandbox box;
  fs::create_directories(box.work() / "sub");
  box.add_tool_at(box.work() / "tools" / "rel", {"ran", "", 0, ""});
  // Would be found if the path were taken relative to the child's folder.
  testing::write_file(box.work() / "sub" / "tools" / "rel", "#!/bin/sh\necho wrong one\n");
  fs::permissions(box.work() / "sub" / "tools" / "rel", fs::perms::owner_all);
  auto r = run_process({"tools/rel", {"x"}, "sub"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "ran");
  auto calls = box.calls("rel");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cwd, (box.work() / "sub").string());
}

TEST(RunProcess, SearchesPathInOrderSkippingFoldersAndNonExecutables) {
  Sandbox box;
  const fs::path a = box.root() / "a", b = box.root() / "b", c = box.root() / "c";
  fs::create_directories(a / "tool");  // a folder named like the program
  testing::write_file(b / "tool", "#!/bin/sh\necho not executable\n");
  box.add_tool_at(c / "tool", {"from c", "", 0, ""});
  ::setenv("PATH", (a.string() + ":" + b.string() + ":" + c.string()).c_str(), 1);
  auto r = run_process({"tool", {}, {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "from c");
}

TEST(RunProcess, StartFailuresCarryTheSystemText) {
  Sandbox box;
  testing::write_file(box.bin() / "noexec", "#!/bin/sh\n");
  box.add_tool("fine", {});
  struct Case {
    Command command;
    std::string want;
  };
  const Case cases[] = {
      {{"missing-tool", {}, {}}, "No such file or directory (os error 2)"},
      {{"./missing-tool", {}, {}}, "No such file or directory (os error 2)"},
      {{"", {}, {}}, "No such file or directory (os error 2)"},
      {{"noexec", {}, {}}, "Permission denied (os error 13)"},
      {{"fine", {}, "no-such-folder"}, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = run_process(c.command);
    ASSERT_FALSE(r) << c.command.program;
    EXPECT_EQ(r.error(), c.want) << c.command.program;
  }
  EXPECT_TRUE(box.calls("fine").empty());
}

TEST(RunProcess, ChildInheritsNoOtherDescriptors) {
  Sandbox box;
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 3);
  const std::string probe = "if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo leaked; else echo closed; fi";
  box.add_tool("probe", {"", "", 0, probe});
  auto r = run_process({"probe", {}, {}});
  ::close(fd);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "closed\n");
}

}  // namespace
}  // namespace qorm
