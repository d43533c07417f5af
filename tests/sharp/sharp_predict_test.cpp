// Prediction run: the tool's command line and working directory, its result
// and failure texts, and the pick of the first ".ply" entry of the output
// folder, with a fake `sharp` tool. The panel's side of the run is tested in
// tests/app/sharp_jobs_test.cpp.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "sandbox.h"
#include "sharp/sharp_predict.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using testing::FakeTool;
using testing::Sandbox;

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

}  // namespace
}  // namespace qorm
