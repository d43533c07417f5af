// Frame outputs: the two forms of an output name, and what an output leaves
// on disk when it is finished and when it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/export/frame_output.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;

// A pattern needs exactly one `%d` or `%0Nd` with N from 1 to 9 and a .png ending; the case of the
// ending does not matter, and its spelling is kept in the frame names.
TEST(FrameOutputName, Mp4FilesAndNumberedPngPatterns) {
  const struct {
    const char* text;
    bool mp4;
    const char* frame_7;  // the PNG name of frame 7
  } accepted[] = {
      {"film.mp4", true, ""},       {"a/b/FILM.MP4", true, ""},       {"f/%05d.png", false, "f/00007.png"},
      {"%d.png", false, "7.png"},   {"x%01d.PNG", false, "x7.PNG"},    {"shot_%09d_a.png", false, "shot_000000007_a.png"},
  };
  for (const auto& c : accepted) {
    const auto name = parse_frame_output_name(c.text);
    ASSERT_TRUE(name) << c.text << ": " << name.error();
    EXPECT_EQ(name->mp4, c.mp4) << c.text;
    // An MP4 name has no frame names, so its `frame_7` is left empty and not compared.
    if (!c.mp4) {
      EXPECT_EQ(png_frame_name(*name, 7), c.frame_7);
    }
  }
  // The width is a minimum: a frame number with more digits is written in full and not cut.
  const auto wide = parse_frame_output_name("%02d.png");
  ASSERT_TRUE(wide);
  EXPECT_EQ(png_frame_name(*wide, 12345), "12345.png");
  // Each text breaks one rule, for example two placeholders, a width of zero, a width without the
  // leading 0, a two-digit width, a placeholder in an .mp4 name, or a bare percent sign. All of
  // them must give the same message with the rejected text quoted.
  for (const char* text : {"film.avi", "frames.png", "%d%d.png", "%00d.png", "%5d.png", "%010d.png", "%s.png",
                           "%d.mp4", "100%.png", "%d.png.txt", ""}) {
    const auto name = parse_frame_output_name(text);
    ASSERT_FALSE(name) << text;
    EXPECT_EQ(name.error(), std::string("the output must be an .mp4 file or a PNG pattern such as frames/%05d.png "
                                        "(got \"") + text + "\")");
  }
}

class FrameOutputTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not share files. Clearing it first
  // removes what an interrupted earlier run may have left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qorm_frame_output_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Sorted, because a directory iterator returns entries in no particular order.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  // One 16 x 8 picture at four bytes per pixel, matching the size passed to `FrameOutput::open`.
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(16 * 8 * 4, 200);
};

TEST_F(FrameOutputTest, PngFramesStayOnlyWhenFinished) {
  // This name fits the pattern but belongs to none of the three frames written, so cleaning up by
  // pattern instead of by written frame would wrongly delete it.
  std::ofstream(dir_ / "9.png") << "not ours";
  const auto name = parse_frame_output_name((dir_ / "%d.png").string());
  ASSERT_TRUE(name);
  // The finished round comes first on purpose: the second round then overwrites its three files,
  // and abandoning that round removes them.
  for (bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "abandoned");
    {
      auto output = FrameOutput::open(*name, 16, 8, 30);
      ASSERT_TRUE(output) << output.error();
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(output->write(frame_));
      // PNG frames appear under their final names at once, before `finish`.
      EXPECT_EQ(files(), (std::vector<std::string>{"0.png", "1.png", "2.png", "9.png"}));
      if (finish) {
        ASSERT_TRUE(output->finish());
      }
    }
    // Checked after the inner scope, because it is the destructor that removes the frames of an
    // unfinished output.
    EXPECT_EQ(files(), finish ? (std::vector<std::string>{"0.png", "1.png", "2.png", "9.png"})
                              : std::vector<std::string>{"9.png"});
  }
}

TEST_F(FrameOutputTest, Mp4IsWrittenBesideItsNameAndRenamedWhenFinished) {
  if (!platform::video_export_available()) GTEST_SKIP() << "no MP4 export in this build";
  // These 13 bytes serve as a marker: the size shows below whether the older film is still there.
  std::ofstream(dir_ / "film.mp4") << "an older film";
  const auto name = parse_frame_output_name((dir_ / "film.mp4").string());
  ASSERT_TRUE(name);
  {
    auto output = FrameOutput::open(*name, 16, 8, 30);
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE(output->write(frame_));
    // The older film stays in place while the new one grows in the .partial file; only `finish`
    // puts it under the final name.
    EXPECT_EQ(files(), (std::vector<std::string>{"film.mp4", "film.mp4.partial"}));
  }
  EXPECT_EQ(files(), std::vector<std::string>{"film.mp4"});
  EXPECT_EQ(fs::file_size(dir_ / "film.mp4"), 13u) << "an abandoned export leaves the older file alone";
  {
    auto output = FrameOutput::open(*name, 16, 8, 30);
    ASSERT_TRUE(output) << output.error();
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(output->write(frame_));
    ASSERT_TRUE(output->finish());
  }
  EXPECT_EQ(files(), std::vector<std::string>{"film.mp4"});
  // A larger size shows that the rename replaced the marker text.
  EXPECT_GT(fs::file_size(dir_ / "film.mp4"), 13u);
  // An odd width is refused on opening, before a .partial file is created or the existing film is
  // touched.
  const auto odd = FrameOutput::open(*name, 15, 8, 30);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "MP4 needs an even width and height (got 15x8)");
  EXPECT_EQ(files(), std::vector<std::string>{"film.mp4"});
}

}  // namespace
}  // namespace qorm
