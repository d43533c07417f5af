// The process runner on Windows, against a stand-in tool built for Windows
// (qorm-stand-in.exe beside this test): arguments reach the tool intact
// through the command-line quoting, paths with blanks and non-ASCII names
// work, standard input is not connected, both streams are captured without
// deadlock, a stop ends the tool with everything it started.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using qorm::Command;
using qorm::run_process;

namespace {

// Built from the test's own folder rather than the working folder, so the tests can be started
// from anywhere as long as the tool lies beside them.
fs::path stand_in() { return qorm::platform::executable_dir() / "qorm-stand-in.exe"; }

// The output's lines without the console's carriage returns.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A process handle becomes signalled when its process exits, so a wait of 0 ms that times out
// means it is still running. Opening alone proves nothing, since an ended process can still be
// opened while others hold handles to it. An id that can't be opened counts as not alive.
bool process_alive(DWORD pid) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return false;
  const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return alive;
}

}  // namespace

TEST(WindowsProcess, ArgumentsReachTheToolIntact) {
  // Each of these breaks a naive join with blanks. "C:\dir with blanks\" needs quotes, and its
  // last backslash must then be doubled or it would escape the closing quote; the empty argument
  // vanishes unless it is written as "".
  const std::vector<std::string> args{
      "plain", "", "two words", "tab\there", "quote\"inside", "\"quoted\"", "trailing\\", "C:\\dir with blanks\\",
      "back\\\\\"slash", "\\\\server\\share", "сцены 场景", "%PATH%", "&|<>^()", "-o", "a\\b c\\\\"};
  Command command{stand_in(), {"args"}, {}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  auto run = run_process(command);
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->success()) << run->stderr_text;
  const auto lines = lines_of(run->stdout_text);
  // An assertion, because the loop below indexes lines by args. The empty argument still prints as
  // "[]", so a dropped or split one shows up in the count.
  ASSERT_EQ(lines.size(), args.size()) << run->stdout_text;
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(lines[i], "[" + args[i] + "]");
}

TEST(WindowsProcess, AProgramAndWorkingFolderWithBlanksAndNonAsciiNames) {
  qorm::test::TempFolder temp;
  const fs::path dir = temp.path() / qorm::path_from_utf8("tool folder/сцены 场景");
  fs::create_directories(dir);
  const fs::path tool = dir / "stand in.exe";
  fs::copy_file(stand_in(), tool);
  auto run = run_process(Command{tool, {"cwd"}, dir});
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->success());
  const auto lines = lines_of(run->stdout_text);
  ASSERT_EQ(lines.size(), 1u);
  // Compares the folders themselves and not their spelling, so a short name or other form of the
  // temporary path in the tool's answer does no harm.
  EXPECT_TRUE(fs::equivalent(qorm::path_from_utf8(lines[0]), dir)) << lines[0];
}

TEST(WindowsProcess, ExitCodesAndBothStreams) {
  for (int code : {0, 1, 3, 255}) {
    auto run = run_process(Command{stand_in(), {"exit", std::to_string(code)}, {}});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, code);
    // The tool writes these without a newline, so there is no carriage return to strip and the raw
    // text can be compared.
    EXPECT_EQ(run->stdout_text, "out");
    EXPECT_EQ(run->stderr_text, "err");
  }
}

TEST(WindowsProcess, StandardInputIsNotConnected) {
  auto run = run_process(Command{stand_in(), {"stdin"}, {}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(lines_of(run->stdout_text), std::vector<std::string>{"eof"});
}

TEST(WindowsProcess, KeepsTheLastMegabyteOfBothStreamsWithoutDeadlock) {
  // 3 MiB at 16 bytes a line makes 196608 lines, the last numbered 196607; the added '\r' makes
  // each 17 bytes on the pipe. The tool alternates between the streams, so reading one to its end
  // before the other would block both sides once the unread pipe filled up.
  auto run = run_process(Command{stand_in(), {"flood", "3"}, {}});
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->success());
  EXPECT_EQ(run->stdout_text.size(), qorm::kCapturedTailBytes);
  EXPECT_EQ(run->stderr_text.size(), qorm::kCapturedTailBytes);
  EXPECT_TRUE(run->stdout_text.ends_with("out 00000196607\r\n")) << run->stdout_text.substr(run->stdout_text.size() - 40);
  EXPECT_TRUE(run->stderr_text.ends_with("err 00000196607\r\n"));
}

TEST(WindowsProcess, AChildLeftHoldingThePipesDoesNotKeepTheRunWaiting) {
  const auto start = std::chrono::steady_clock::now();
  auto run = run_process(Command{stand_in(), {"leave-child"}, {}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(lines_of(run->stdout_text), std::vector<std::string>{"left"});
  // The child holds the inherited pipes for 30 seconds. A runner that waited for them to close
  // would overstep this limit of 20.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(WindowsProcess, AStopEndsTheToolAndWhatItStarted) {
  qorm::test::TempFolder temp;
  const fs::path pid_file = temp.path() / "sleeper.pid";
  qorm::ProcessStop stop;
  // run_process blocks the test's thread, so the stop has to come from another one. It waits up to
  // 400 x 50 ms = 20 s for the file, then 100 ms more because the file exists before the id is
  // written into it. The stop is requested even if the file never appears, which keeps the run
  // from lasting the tool's full minute.
  std::thread stopper([&] {
    for (int i = 0; i < 400 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request();
  });
  auto run = run_process(Command{stand_in(), {"spawn-sleeper", qorm::path_to_utf8(pid_file)}, {}}, &stop);
  // Joined before the first assertion: a failed ASSERT returns at once, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_TRUE(run) << run.error();
  // A stopped run still yields a result, with a signal in place of an exit code, on Windows too.
  EXPECT_FALSE(run->exit_code.has_value());
  EXPECT_EQ(run->signal, SIGTERM);
  std::ifstream in(pid_file);
  DWORD pid = 0;
  in >> pid;
  // Zero means that no id could be read, and the check below would then prove nothing.
  ASSERT_NE(pid, 0u);
  bool alive = true;
  // The child may take a moment to disappear, so it gets up to 100 x 50 ms = 5 s.
  for (int i = 0; i < 100 && alive; ++i) {
    alive = process_alive(pid);
    if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(alive) << "the tool's own child outlived the stop";
}

TEST(WindowsProcess, AStopBeforeTheStartKeepsTheToolFromStarting) {
  qorm::ProcessStop stop;
  stop.request();
  auto run = run_process(Command{stand_in(), {"sleep", "10000"}, {}}, &stop);
  // Unlike a stop during the run, which gives a result with a signal, a stop requested beforehand
  // gives an error.
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "Cancelled");
}

TEST(WindowsProcess, BareNamesAreFoundOnPathWithoutTheirExtension) {
  qorm::test::TempFolder temp;
  const fs::path dir = temp.path() / qorm::path_from_utf8("на пути");
  fs::create_directories(dir);
  fs::copy_file(stand_in(), dir / "qorm-stand-in.exe");
  const wchar_t* old = ::_wgetenv(L"PATH");
  const std::wstring saved = old ? old : L"";
  ::_wputenv_s(L"PATH", (L"C:\\nowhere;" + dir.native() + L";" + saved).c_str());
  // The search has to pass a folder that isn't there and add ".exe" itself. PATH belongs to the
  // whole test process, so it is put back before the assertions, which could leave the test early.
  auto run = run_process(Command{"qorm-stand-in", {"exit", "7"}, {}});
  ::_wputenv_s(L"PATH", saved.c_str());
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 7);
}

TEST(WindowsProcess, StartFailuresCarryTheSystemsNumber) {
  struct Case {
    Command command;
    const char* number;
  };
  qorm::test::TempFolder temp;
  // The last case names a program that exists but a working folder that doesn't, and leaves the
  // number open.
  const Case cases[] = {
      {Command{temp.path() / "missing.exe", {}, {}}, "(os error 2)"},
      {Command{"qorm-no-such-program-anywhere", {}, {}}, "(os error 2)"},
      {Command{stand_in(), {"exit", "0"}, temp.path() / "no such folder"}, "(os error"},
  };
  for (const auto& c : cases) {
    auto run = run_process(c.command);
    ASSERT_FALSE(run) << qorm::path_to_utf8(c.command.program);
    EXPECT_NE(run.error().find(c.number), std::string::npos) << run.error();
    // Windows ends its system messages with a line break, which must not reach the error text.
    EXPECT_EQ(run.error().find('\n'), std::string::npos) << run.error();
  }
}
