// The side panel's tool runs (app/sharp_jobs.h): the run and setup buttons'
// checks and starts, the frame update's polls with their status texts and
// states, Cancel, and ending the runs at close, with fake tools on a
// private PATH.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/sharp_jobs.h"
#include "app/ui/text_table.h"
#include "sandbox.h"
#include "tool_job_wait.h"
#include "thread_limit.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using testing::FakeTool;
using testing::Sandbox;

// Drives the functions that start, poll, cancel and end the tool runs against a MainApp and checks
// what they leave in it. A prediction goes from start_predict through a worker in
// app.predict_thread to a poll that takes its result, which sets app.status and, on success,
// app.pending_load. Setup goes the same way through app.setup_thread, app.setup_log and
// app.setup_state. Where a tool is to run, the Sandbox comes first, since the relative paths and
// fake tools belong to its work folder. The polling tests use a hand-made Worker instead, to
// decide when it ends.
TEST(InitialSetupState, OnlyTheBareNameMeansNotInstalled) {
  // No such file is made here, so the text alone has to decide: "./sharp" names a path and
  // "sharpx" merely starts with the bare name, and both count as ready.
  const std::pair<const char*, SetupState> cases[] = {
      {"sharp", SetupState::not_installed()},
      {"ml-sharp/.venv/bin/sharp", SetupState::ready()},
      {"ml-sharp/.venv/Scripts/sharp.exe", SetupState::ready()},
      {"./sharp", SetupState::ready()},
      {"sharpx", SetupState::ready()},
  };
  for (const auto& [exe, want] : cases) EXPECT_EQ(initial_setup_state(exe), want) << exe;
}

TEST(StartPredict, EmptyFieldChangesOnlyTheStatus) {
  struct Case {
    std::string input, output;
    Language language;
  };
  const Case cases[] = {
      {"", "out", Language::English}, {"in.jpg", "", Language::English},
      {"", "", Language::Chinese},    {"in.jpg", "", Language::Chinese},
  };
  for (const auto& c : cases) {
    Sandbox box;
    fs::create_directories("ml-sharp");
    box.add_tool("sharp", {});
    MainApp app;
    app.sharp_exe = "sharp";
    app.language = c.language;
    app.input_path = c.input;
    app.output_dir = c.output;
    app.status = Status::info("earlier");
    start_predict(app);
    EXPECT_EQ(app.status, text_table(c.language).select_input_first.view());
    EXPECT_FALSE(predicting(app));
    EXPECT_FALSE(app.predict_thread);
    EXPECT_EQ(app.input_path, c.input);
    EXPECT_EQ(app.output_dir, c.output);
    // Gives a tool that was started after all time to record its call before the list is checked
    // for being empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(box.calls("sharp").empty());
  }
}

TEST(PredictionRun, SuccessLoadsTheFirstPlyTheToolWroteInTheLanguageOfTheMoment) {
  Sandbox box;
  const fs::path out = box.root() / "results";
  // $5 is the script's fifth argument, the output folder. Of the three files it makes there,
  // notes.PLY is passed over for its upper case, and .ply because such a name has no extension for
  // std::filesystem; scene.ply is left.
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/sharp",
                  {"", "", 0, "mkdir -p \"$5\" && : > \"$5/notes.PLY\" && : > \"$5/.ply\" && : > \"$5/scene.ply\""});
  MainApp app;
  app.sharp_exe = "ml-sharp/.venv/bin/sharp";
  app.input_path = "  photo.heic";  // used as typed
  app.output_dir = out.string();
  app.pending_load = "dropped.ply";
  start_predict(app);
  EXPECT_TRUE(predicting(app));
  EXPECT_TRUE(app.predict_thread);
  EXPECT_EQ(app.status, "Running ml-sharp predict...");

  app.language = Language::Chinese;  // switched while the tool runs
  finish_predict(app);
  EXPECT_FALSE(predicting(app));
  // The text is composed when the result is taken, not at the start, hence Chinese after a start
  // in English.
  EXPECT_EQ(app.status, "完成! 输出: " + out.string());
  EXPECT_EQ(app.pending_load, out / "scene.ply");
  const auto calls = box.calls("sharp");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], (box.work() / "  photo.heic").string());
}

TEST(PredictionRun, RelativeOutputIsListedFromOurDirectoryNotTheTools) {
  Sandbox box;
  box.add_tool("sharp", {"", "", 0, "mkdir -p \"$5\" && : > \"$5/new.ply\""});
  fs::create_directories("ml-sharp");
  // The output folder then holds two .ply files; the one expected below is new.ply, which this run
  // wrote and which also sorts before old.ply.
  testing::write_file("out/old.ply", "");
  MainApp app;
  app.sharp_exe = "sharp";
  app.input_path = "in.jpg";
  app.output_dir = "out";
  start_predict(app);
  finish_predict(app);
  const fs::path out = box.work() / "out";
  EXPECT_EQ(app.status, "Done! Output: " + out.string());
  EXPECT_EQ(app.pending_load, out / "new.ply");
  // The script's mkdir would make this folder if "out" reached it as typed and were resolved in
  // the tool's own directory.
  EXPECT_FALSE(fs::exists("ml-sharp/out"));
}

TEST(PredictionRun, FailureIsTheStatusAndNothingIsLoaded) {
  Sandbox box;
  // The script leaves a .ply behind before it exits with 1, so a found file alone must not count
  // as success.
  box.add_tool("sharp", {"", "RuntimeError: CUDA missing\n", 1, "mkdir -p \"$5\" && : > \"$5/partial.ply\""});
  fs::create_directories("ml-sharp");
  MainApp app;
  app.sharp_exe = "sharp";
  app.input_path = "in.jpg";
  app.output_dir = (box.root() / "o").string();
  app.pending_load = "dropped.ply";
  start_predict(app);
  finish_predict(app);
  EXPECT_FALSE(predicting(app));
  EXPECT_EQ(app.status, "Failed:\nRuntimeError: CUDA missing\n");
  EXPECT_EQ(app.pending_load, fs::path("dropped.ply"));
}

TEST(PollPredict, LeavesARunningThreadAloneAndReportsAPanic) {
  MainApp app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto worker = Worker<PredictResult>::spawn([released]() -> PredictResult {
    released.wait();
    throw std::runtime_error("tool wrapper crashed");
  });
  ASSERT_TRUE(worker);
  app.predict_thread = std::move(*worker);
  app.status = Status::info("Running ml-sharp predict...");
  // This poll must return at once: waiting for the worker here would hang, because the release
  // comes later in this same thread.
  poll_predict(app);
  EXPECT_TRUE(app.predict_thread);
  EXPECT_TRUE(predicting(app));
  EXPECT_EQ(app.status, "Running ml-sharp predict...");
  release.set_value();
  finish_predict(app);
  EXPECT_FALSE(predicting(app));
  EXPECT_EQ(app.status, "Thread panicked");
}

// A tool that never ends and leaves a background child, optionally deaf to
// SIGTERM; both write their process ids into the data folder.
FakeTool endless_tool(const Sandbox& box, bool ignore_term) {
  // In the shell, $! is the last background process and $$ the script itself. The trap comes first
  // because children inherit an ignored signal: the background sleep is then deaf to SIGTERM too,
  // so that signal ends neither of them.
  const std::string data = box.data().string();
  return {"", "", 0,
          std::string(ignore_term ? "trap '' TERM; " : "") + "sleep 300 & echo $! > '" + data + "/bg.pid'; echo $$ > '" +
              data + "/tool.pid'; while :; do sleep 1; done"};
}

TEST(PredictionRun, CancelEndsTheToolAndEverythingItStarted) {
  for (const bool ignore_term : {false, true}) {
    SCOPED_TRACE(ignore_term ? "tool ignores SIGTERM" : "tool obeys SIGTERM");
    Sandbox box;
    fs::create_directories("ml-sharp");
    box.add_tool("sharp", endless_tool(box, ignore_term));
    MainApp app;
    app.sharp_exe = "sharp";
    app.input_path = "in.jpg";
    app.output_dir = "out";
    start_predict(app);
    // Both ids must be on disk before Cancel, or it could come before the tool has started its
    // child and the last check would prove nothing.
    const int tool = testing::wait_for_pid(box.data() / "tool.pid");
    const int child = testing::wait_for_pid(box.data() / "bg.pid");
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(predicting(app));
    cancel_predict(app);
    finish_predict(app);
    EXPECT_FALSE(predicting(app));
    EXPECT_EQ(app.status, "Cancelled");
    EXPECT_TRUE(testing::process_ends(tool));
    EXPECT_TRUE(testing::process_ends(child));
  }
}

TEST(EndToolRuns, ClosingEndsARunningPredictionAndSetup) {
  Sandbox box;
  // With a repository and an environment folder already in place, setup is expected to get to pip,
  // and the fake pip then keeps it running.
  fs::create_directories("ml-sharp/.git");
  fs::create_directories("ml-sharp/.venv/bin");
  box.add_tool("sharp", endless_tool(box, true));
  const std::string data = box.data().string();
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/pip",
                  {"", "", 0, "echo $$ > '" + data + "/pip.pid'; while :; do sleep 1; done"});
  MainApp app;
  app.sharp_exe = "sharp";
  app.input_path = "in.jpg";
  app.output_dir = "out";
  start_predict(app);
  start_setup(app);
  const int tool = testing::wait_for_pid(box.data() / "tool.pid");
  const int child = testing::wait_for_pid(box.data() / "bg.pid");
  const int pip = testing::wait_for_pid(box.data() / "pip.pid");
  ASSERT_GT(tool, 0);
  ASSERT_GT(child, 0);
  ASSERT_GT(pip, 0);

  end_tool_runs(app);
  EXPECT_TRUE(testing::process_ends(tool));
  EXPECT_TRUE(testing::process_ends(child));
  EXPECT_TRUE(testing::process_ends(pip));
  // The threads have finished by the time end_tool_runs returns but stay in app, so one poll each,
  // without waiting, can still take their results.
  ASSERT_TRUE(app.predict_thread);
  EXPECT_TRUE(app.predict_thread->is_finished());
  ASSERT_TRUE(app.setup_thread);
  EXPECT_TRUE(app.setup_thread->is_finished());
  poll_predict(app);
  poll_setup(app);
  EXPECT_EQ(app.status, "Cancelled");
  EXPECT_EQ(app.setup_state, SetupState::failed("Cancelled"));
}

TEST(StartPredict, ThreadThatCannotBeCreatedIsReportedInTheStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process without cached thread stacks
  // EXPECT_EXIT runs the block in a child process and matches what it writes to stderr, so the
  // outcome travels as printed text and exit code. The starvation ends with the inner braces,
  // before the results are read and printed.
  EXPECT_EXIT(
      {
        MainApp app;
        app.sharp_exe = "sharp";
        app.input_path = "in.jpg";
        app.output_dir = "out";
        {
          testing::ThreadStarvation starve;
          start_predict(app);
        }
        std::fprintf(stderr, "%s\n", app.status.text.c_str());
        std::exit(!app.predict_thread && !predicting(app) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^Failed to start thread: Resource temporarily unavailable \\(os error 11\\)");
}

TEST(PollSetup, RunningThreadShowsTheLastLineOrWorking) {
  MainApp app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto worker = Worker<SetupResult>::spawn([released]() -> SetupResult {
    released.wait();
    return unexpected(std::string("stopped"));
  });
  ASSERT_TRUE(worker);
  app.setup_thread = std::move(*worker);

  struct Step {
    std::string log;
    std::string want;
  };
  // With no log there is no line to show, hence "Working...". "first\r\n" loses its carriage
  // return with the line feed. In "first\nsecond\n\n" the last line is the empty one between the
  // two final line feeds, so the text is empty, neither "second" nor "Working...".
  const Step steps[] = {{"", "Working..."}, {"first\r\n", "first"}, {"first\nsecond\n\n", ""}, {"x\ny", "y"}};
  for (const auto& s : steps) {
    app.setup_log->text = s.log;
    poll_setup(app);
    EXPECT_EQ(app.setup_state, SetupState::installing(s.want)) << s.log;
    EXPECT_TRUE(app.setup_thread);
  }
  release.set_value();
  finish_setup(app);
  EXPECT_EQ(app.setup_state, SetupState::failed("stopped"));
}

TEST(PollSetup, ThrowingThreadIsReportedAsPanicked) {
  MainApp app;
  auto worker = Worker<SetupResult>::spawn([]() -> SetupResult { throw std::runtime_error("boom"); });
  ASSERT_TRUE(worker);
  app.setup_thread = std::move(*worker);
  finish_setup(app);
  EXPECT_EQ(app.setup_state, SetupState::failed("Setup thread panicked"));
}

TEST(StartSetup, ThreadThatCannotBeCreatedIsAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process without cached thread stacks
  // Old log text is planted first: the log has to be emptied although no thread starts. The exit
  // code carries the checks on app, as the parent process cannot see the child's copy of it.
  EXPECT_EXIT(
      {
        MainApp app;
        app.setup_log->text = "old log\n";
        {
          testing::ThreadStarvation starve;
          start_setup(app);
        }
        std::fprintf(stderr, "%s\n", app.setup_state.text.c_str());
        const bool ok = !app.setup_thread && app.setup_state.kind == SetupState::Kind::Failed &&
                        app.setup_log->text.empty();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^Failed to start thread: Resource temporarily unavailable \\(os error 11\\)");
}

}  // namespace
}  // namespace qorm
