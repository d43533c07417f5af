// The frames of a path video (their count and cameras), how many a window
// frame draws, and the writing thread: finished, cancelled and failed
// outputs on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/camera/camera_math.h"
#include "app/export/frame_writer_thread.h"
#include "app/export/path_export.h"
#include "app/export/path_video.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The x position tells the keyframes apart, and the angle of 0.8 is the same in all of them, so
// the tests can expect it at any time on the path. `look_at` reports failure through its result,
// which is checked here with EXPECT because a function that returns a value cannot use ASSERT.
CameraKeyframe keyframe_at(float x, float time) {
  CameraState c;
  EXPECT_TRUE(look_at({x, 0, -3}, {0, 0, 1}, {0, 1, 0}, c.view));
  return {c.view, 0.8f, time};
}

TEST(PathVideoPlan, FramesShowThePathAtTheirTimesWithTheGivenPlanes) {
  // Keyframes at 0, 1 and 2 seconds; at 10 frames per second this makes 2 * 10 + 1 = 21 frames, as
  // both ends are shown.
  const CameraPath path{{keyframe_at(0, 0), keyframe_at(1, 1), keyframe_at(3, 2)}, false};
  const auto plan = PathVideoPlan::make(path, 10, 0.05f, 50.0f);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->frame_count(), 21u);
  const PathEvaluator evaluator(path);
  // Frame k shows the path at k / fps seconds. Frame 7 falls at 0.7 s, between two keyframes,
  // while 0 and 20 are the ends.
  for (std::uint64_t k : {0u, 7u, 20u}) {
    const ViewCamera camera = plan->camera(k);
    EXPECT_EQ(camera.view, evaluator.at(double(k) / 10).view) << k;
    EXPECT_EQ(camera.fov_y, 0.8f);
    EXPECT_EQ(camera.z_near, 0.05f);
    EXPECT_EQ(camera.z_far, 50.0f);
  }
  EXPECT_EQ(plan->camera(0).view, path.keyframes.front().view);
  EXPECT_EQ(plan->camera(20).view, path.keyframes.back().view);

  // Both limits of the frame rate are tried from outside. The last case uses the permitted rate of
  // 1000 and fails on length instead: 20000 s * 1000 + 1 frames.
  const struct {
    CameraPath path;
    std::uint32_t fps;
    const char* error;
  } refused[] = {
      {{}, 30, "a path needs at least one keyframe"},
      {path, 0, "the frame rate must be 1 to 1000 (got 0)"},
      {path, 1001, "the frame rate must be 1 to 1000 (got 1001)"},
      {{{keyframe_at(0, 0), keyframe_at(1, 20000)}, false}, 1000, "the video would have 20000001 frames; at most 10000000"},
  };
  for (const auto& r : refused) {
    const auto made = PathVideoPlan::make(r.path, r.fps, 0.05f, 50.0f);
    ASSERT_FALSE(made) << r.error;
    EXPECT_EQ(made.error(), r.error);
  }
}

// The guarantee of one frame covers slow drawing only; without room in the writer, or with no
// frames left, nothing is drawn, not even the first.
TEST(ExportFrameBudget, OneFrameAlwaysThenMoreWithinTheBudget) {
  // At most 4 frames per window frame, within 30 ms. The time limit is exclusive: 29 ms allows
  // another frame and 30 ms does not.
  const ExportFrameBudget budget{4, 30.0};
  const struct {
    int drawn;
    double elapsed_ms;
    bool room, left, draws;
  } cases[] = {
      {0, 0, true, true, true},     {0, 500, true, true, true},   // the first, however slow
      {1, 10, true, true, true},    {3, 29, true, true, true},    {4, 1, true, true, false},  // at most 4
      {1, 30, true, true, false},   {2, 45, true, true, false},   // over the budget
      {0, 0, false, true, false},   {2, 1, false, true, false},   // the writer is behind
      {0, 0, true, false, false},                                 // every frame drawn
  };
  for (const auto& c : cases)
    EXPECT_EQ(draw_another_frame(budget, c.drawn, c.elapsed_ms, c.room, c.left), c.draws)
        << c.drawn << " drawn, " << c.elapsed_ms << " ms, room " << c.room << ", left " << c.left;
}

class FrameWriterThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qorm_frame_writer_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Takes the folder as an argument, since one test writes into a subfolder.
  std::vector<std::string> files(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Moves the opened output out to the caller, who hands it on to the writer thread.
  FrameOutput output(const fs::path& pattern) {
    auto name = parse_frame_output_name(pattern.string());
    EXPECT_TRUE(name);
    auto opened = FrameOutput::open(*name, 16, 8, 30);
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }
  // Polls for up to 500 * 10 ms, about 5 seconds, so a stuck thread fails the test and does not
  // hang it.
  static bool wait_done(const FrameWriterThread& writer) {
    for (int i = 0; i < 500 && !writer.done(); ++i) std::this_thread::sleep_for(10ms);
    return writer.done();
  }

  fs::path dir_;
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(16 * 8 * 4, 90);
};

TEST_F(FrameWriterThreadTest, FinishedOutputsKeepEveryFrame) {
  FrameWriterThread writer(output(dir_ / "%02d.png"), 2);
  for (int k = 0; k < 5; ++k) writer.push(frame_);
  // `done` must stay false until `finish` is called, even if the thread has already written all it
  // was given.
  EXPECT_FALSE(writer.done());
  writer.finish();
  // The thread has to end before the error, the count and the files are looked at, or the test
  // would race with it.
  ASSERT_TRUE(wait_done(writer));
  EXPECT_EQ(writer.error(), std::nullopt);
  EXPECT_EQ(writer.written(), 5u);
  EXPECT_EQ(files(dir_), (std::vector<std::string>{"00.png", "01.png", "02.png", "03.png", "04.png"}));
}

TEST_F(FrameWriterThreadTest, CancelledOrAbandonedOutputsLeaveNothing) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "abandoned");
    {
      FrameWriterThread writer(output(dir_ / "%d.png"), 1);
      for (int k = 0; k < 3; ++k) writer.push(frame_);
      // Waits until two frames are on disk. Without files to remove, an empty folder would prove
      // nothing about the cleanup.
      for (int i = 0; i < 500 && writer.written() < 2; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_GE(writer.written(), 2u);
      if (cancel) {
        writer.cancel();
        ASSERT_TRUE(wait_done(writer));
        EXPECT_EQ(files(dir_), std::vector<std::string>{}) << "removed before the writer goes";
        // A push after the cancel must return without waiting, as no thread is left to take the
        // frame.
        writer.push(frame_);  // dropped
      }
    }
    // In the abandoned round neither `finish` nor `cancel` was called, so the destructor alone
    // must stop the thread and remove the frames.
    EXPECT_EQ(files(dir_), std::vector<std::string>{});
  }
}

TEST_F(FrameWriterThreadTest, AFailedWriteEndsTheThreadWithItsErrorAndRemovesTheFrames) {
  // A folder of that name makes opening frame 2 for writing fail, whatever rights the test runs
  // with.
  fs::create_directories(dir_ / "f" / "2.png");  // a folder where frame 2 goes
  FrameWriterThread writer(output(dir_ / "f" / "%d.png"), 2);
  for (int k = 0; k < 4; ++k) writer.push(frame_);  // never waits for a thread that has stopped
  // Finishing after the failure must not hide it: the error is still expected below.
  writer.finish();
  ASSERT_TRUE(wait_done(writer));
  EXPECT_EQ(writer.error(), "cannot write \"" + (dir_ / "f" / "2.png").string() + "\"");
  // Frames 0 and 1 were written and are removed again, while the folder stays because the output
  // did not create it.
  EXPECT_EQ(files(dir_ / "f"), std::vector<std::string>{"2.png"});
}

}  // namespace
}  // namespace qorm
