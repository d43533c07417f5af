// Prediction run: the tool's command line and working directory, its result
// and failure texts, the run button's checks, and the pick of the first
// ".ply" entry of the output folder, with a fake `sharp` tool.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/ui/text_table.h"
#include "sandbox.h"
#include "sharp/sharp_predict.h"
#include "sharp/sharp_setup.h"
#include "sharp/tool_runs.h"
#include "thread_limit.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using testing::FakeTool;
using testing::Sandbox;

// Polls as the frame update does until the prediction thread has been taken.
void finish_predict(MainApp& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.predict_thread && std::chrono::steady_clock::now() < deadline) {
    poll_predict(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app.predict_thread) << "prediction did not finish";
}

TEST(RunPredict, RunsTheToolWithAbsolutePathsInsideTheToolFolder) {
  const char* exes[] = {"ml-sharp/.venv/Scripts/sharp.exe", "ml-sharp/.venv/bin/sharp", "sharp"};
  for (const std::string exe : exes) {
    SCOPED_TRACE(exe);
    Sandbox box;
    fs::create_directories("ml-sharp");
    const FakeTool tool{"progress\n", "warnings\n", 0, "mkdir -p \"$5\" && : > \"$5/scene.ply\""};
    if (exe == "sharp") {
      box.add_tool("sharp", tool);
    } else {
      box.add_tool_at(box.work() / exe, tool);
    }
    const std::string output = (box.root() / "out dir").string();
    auto r = run_predict(exe, "photos/my photo.jpg", output);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->folder, output);
    EXPECT_EQ(r->scene, fs::path(output) / "scene.ply");
    const auto calls = box.calls(fs::path(exe).filename().string());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"predict", "-i", (box.work() / "photos/my photo.jpg").string(), "-o", output}));
    EXPECT_EQ(calls[0].cwd, (box.work() / "ml-sharp").string());
  }
}

TEST(RunPredict, FailuresGiveTheSystemTextOrTheToolsErrorOutput) {
  const std::string enoent = "Failed: No such file or directory (os error 2)";
  // Only the last megabyte of a flood of errors is kept.
  const std::string tail(kCapturedTailBytes - 4, 'W');
  struct Case {
    const char* name;
    bool tool_folder;
    std::optional<FakeTool> tool;
    std::string want;  // "{out}" stands for the absolute output folder
  };
  const Case cases[] = {
      {"no tool", true, std::nullopt, enoent},
      {"no tool folder", false, FakeTool{}, enoent},
      {"exit 1", true, FakeTool{"loading model\n", "Traceback:\nValueError: bad \xC3 image\n", 1, ""},
       "Failed:\nTraceback:\nValueError: bad \xEF\xBF\xBD image\n"},
      {"exit 2, silent", true, FakeTool{"", "", 2, ""}, "Failed:\n"},
      {"megabytes of errors", true,
       FakeTool{"", "", 1, "head -c 2500000 /dev/zero | tr '\\0' W >&2; echo END >&2; head -c 2000000 /dev/zero"},
       "Failed:\n" + tail + "END\n"},
      {"killed by a signal", true, FakeTool{"", "Segmentation fault\n", 0, "kill -SEGV $$"},
       "Failed: killed by signal SIGSEGV (Segmentation fault)\nSegmentation fault\n"},
      {"killed silently", true, FakeTool{"", "", 0, "kill -KILL $$"}, "Failed: killed by signal SIGKILL (Killed)"},
      {"exit 0 without a folder", true, FakeTool{},
       "Failed: the tool wrote no .ply file: the folder {out} does not exist"},
      {"exit 0 with an empty folder", true, FakeTool{"", "", 0, "mkdir -p \"$5\" && : > \"$5/view.PLY\""},
       "Failed: the tool wrote no .ply file in {out}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (c.tool_folder) fs::create_directories("ml-sharp");
    if (c.tool) box.add_tool("sharp", *c.tool);
    auto r = run_predict("sharp", "in.png", "out");
    ASSERT_FALSE(r);
    std::string want = c.want;
    if (auto at = want.find("{out}"); at != std::string::npos) want.replace(at, 5, (box.work() / "out").string());
    EXPECT_EQ(r.error(), want);
  }
}

TEST(RunPredict, OnlyAScenePresentBeforeTheRunIsNotItsResult) {
  Sandbox box;
  fs::create_directories("ml-sharp");
  testing::write_file("out/old.ply", "old");
  testing::write_file("out/kept.ply", "kept");
  box.add_tool("sharp", {"", "", 0, "ls \"$5\" > /dev/null"});  // looks, writes nothing
  auto r = run_predict("sharp", "in.png", "out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed: the tool wrote no .ply file in " + (box.work() / "out").string());

  // A file the run rewrote in place counts as its result.
  box.add_tool("sharp", {"", "", 0, "printf 'new scene' > \"$5/kept.ply\""});
  r = run_predict("sharp", "in.png", "out");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->scene, box.work() / "out" / "kept.ply");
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
    app.status = "earlier";
    start_predict(app);
    EXPECT_EQ(app.status, text_table(c.language).select_input_first.view());
    EXPECT_FALSE(app.predicting);
    EXPECT_FALSE(app.predict_thread);
    EXPECT_EQ(app.input_path, c.input);
    EXPECT_EQ(app.output_dir, c.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(box.calls("sharp").empty());
  }
}

TEST(PredictionRun, SuccessLoadsTheFirstPlyTheToolWroteInTheLanguageOfTheMoment) {
  Sandbox box;
  const fs::path out = box.root() / "results";
  box.add_tool_at(box.work() / "ml-sharp/.venv/bin/sharp",
                  {"", "", 0, "mkdir -p \"$5\" && : > \"$5/notes.PLY\" && : > \"$5/.ply\" && : > \"$5/scene.ply\""});
  MainApp app;
  app.sharp_exe = "ml-sharp/.venv/bin/sharp";
  app.input_path = "  photo.heic";  // used as typed
  app.output_dir = out.string();
  app.pending_load = "dropped.ply";
  start_predict(app);
  EXPECT_TRUE(app.predicting);
  EXPECT_TRUE(app.predict_thread);
  EXPECT_EQ(app.status, "Running ml-sharp predict...");

  app.language = Language::Chinese;  // switched while the tool runs
  finish_predict(app);
  EXPECT_FALSE(app.predicting);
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
  EXPECT_FALSE(fs::exists("ml-sharp/out"));
}

TEST(PredictionRun, FailureIsTheStatusAndNothingIsLoaded) {
  Sandbox box;
  box.add_tool("sharp", {"", "RuntimeError: CUDA missing\n", 1, "mkdir -p \"$5\" && : > \"$5/partial.ply\""});
  fs::create_directories("ml-sharp");
  MainApp app;
  app.sharp_exe = "sharp";
  app.input_path = "in.jpg";
  app.output_dir = (box.root() / "o").string();
  app.pending_load = "dropped.ply";
  start_predict(app);
  finish_predict(app);
  EXPECT_FALSE(app.predicting);
  EXPECT_EQ(app.status, "Failed:\nRuntimeError: CUDA missing\n");
  EXPECT_EQ(app.pending_load, fs::path("dropped.ply"));
}

TEST(FirstPlyEntry, TakesOnlyAnExactLowerCaseExtension) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"a.PLY", ".ply", "b.Ply", "c.ply.bak", "plyfile", "d.txt"}, std::nullopt},
      {{"a.PLY", ".ply", "scene.ply"}, "scene.ply"},
      {{"x..ply"}, "x..ply"},
      {{"folder.ply/"}, "folder.ply"},  // an entry, whatever its kind
  };
  for (const auto& c : cases) {
    Sandbox box;
    fs::create_directories("o");
    for (const auto& n : c.names) {
      if (n.back() == '/') {
        fs::create_directories("o/" + n);
      } else {
        testing::write_file("o/" + n, "");
      }
    }
    auto got = first_ply_entry("o");
    if (c.want) {
      EXPECT_EQ(got, fs::path("o") / *c.want);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
  EXPECT_EQ(first_ply_entry("/nonexistent/qorm/folder"), std::nullopt);
}

TEST(FirstPlyEntry, SeveralMatchesGiveOneOfThem) {
  Sandbox box;
  const std::vector<std::string> names = {"b.ply", "a.ply", "c.ply", "m.ply", "z.ply"};
  for (const auto& n : names) testing::write_file(fs::path("o") / n, "");
  testing::write_file("o/y.PLY", "");
  auto got = first_ply_entry("o");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->parent_path(), fs::path("o"));
  EXPECT_NE(std::find(names.begin(), names.end(), got->filename().string()), names.end()) << *got;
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
  app.predicting = true;
  app.status = "Running ml-sharp predict...";
  poll_predict(app);
  EXPECT_TRUE(app.predict_thread);
  EXPECT_TRUE(app.predicting);
  EXPECT_EQ(app.status, "Running ml-sharp predict...");
  release.set_value();
  finish_predict(app);
  EXPECT_FALSE(app.predicting);
  EXPECT_EQ(app.status, "Thread panicked");
}

// A tool that never ends and leaves a background child, optionally deaf to
// SIGTERM; both write their process ids into the data folder.
FakeTool endless_tool(const Sandbox& box, bool ignore_term) {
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
    const int tool = testing::wait_for_pid(box.data() / "tool.pid");
    const int child = testing::wait_for_pid(box.data() / "bg.pid");
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(app.predicting);
    cancel_predict(app);
    finish_predict(app);
    EXPECT_FALSE(app.predicting);
    EXPECT_EQ(app.status, "Cancelled");
    EXPECT_TRUE(testing::process_ends(tool));
    EXPECT_TRUE(testing::process_ends(child));
  }
}

TEST(EndToolRuns, ClosingEndsARunningPredictionAndSetup) {
  Sandbox box;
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
        std::fprintf(stderr, "%s\n", app.status.c_str());
        std::exit(!app.predict_thread && !app.predicting ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^Failed to start thread: Resource temporarily unavailable \\(os error 11\\)");
}

}  // namespace
}  // namespace qorm
