// MP4 files of the video writer read back through FFmpeg's decoder: every
// frame there, in order, at its size, in its colours and the right way up;
// and the settings and places it refuses, with their texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decoded_video.h"
#include "platform/path_text.h"
#include "platform/video_writer.h"
#include "temp_folder.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;
using platform::VideoSettings;
using platform::VideoWriter;
using Rgb = std::array<int, 3>;

// Saturated and plain colours: a wrong matrix, range or channel order moves
// at least one of them by tens of levels.
constexpr Rgb kColours[] = {{200, 30, 40}, {20, 180, 60}, {30, 60, 220}, {128, 128, 128}, {250, 250, 250}, {12, 12, 12}};

// Frame k: its top half in one colour, its bottom half in another, both
// changing from frame to frame.
Rgb top_colour(int k) { return kColours[k % 6]; }
Rgb bottom_colour(int k) { return kColours[(k + 3) % 6]; }

std::vector<std::uint8_t> two_tone_frame(std::uint32_t width, std::uint32_t height, int k) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Rgb c = y < height / 2 ? top_colour(k) : bottom_colour(k);
    for (std::uint32_t x = 0; x < width; ++x)
      for (int i = 0; i < 3; ++i) rgba[(std::size_t(y) * width + x) * 4 + std::size_t(i)] = std::uint8_t(c[std::size_t(i)]);
  }
  return rgba;
}

// Each channel's mean over rows [first, end).
std::array<double, 3> mean_colour(const std::vector<std::uint8_t>& rgba, int width, int first, int end) {
  std::array<double, 3> sum{};
  for (int y = first; y < end; ++y)
    for (int x = 0; x < width; ++x)
      for (int i = 0; i < 3; ++i) sum[std::size_t(i)] += rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(i)];
  const double pixels = double(end - first) * width;
  for (double& s : sum) s /= pixels;
  return sum;
}

TEST(VideoWriter, EveryFrameReadsBackInOrderAtItsSizeAndColours) {
  ASSERT_TRUE(platform::video_export_available());
  const test::TempFolder folder;
  const struct {
    std::uint32_t width, height, fps;
    int frames;
  } cases[] = {
      {16, 8, 30, 1},     // one frame, the smallest picture here
      {64, 48, 24, 12},   // fewer frames than the encoder looks ahead: all come out at the end
      {96, 54, 60, 75},   // more: packets are written while frames are still added
      {320, 180, 1, 3},   // one frame a second
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size + " at " + std::to_string(c.fps) + " fps");
    // A name beyond ASCII: FFmpeg takes it as UTF-8 on every system.
    const fs::path file = folder.path() / path_from_utf8("film ü 场景.mp4");
    {
      auto writer = VideoWriter::create(file, VideoSettings{c.width, c.height, c.fps, 18});
      ASSERT_TRUE(writer) << writer.error();
      for (int k = 0; k < c.frames; ++k) ASSERT_TRUE(writer->add_frame(two_tone_frame(c.width, c.height, k)));
      EXPECT_EQ(writer->frames(), std::uint64_t(c.frames));
      const auto finished = writer->finish();
      ASSERT_TRUE(finished) << finished.error();
    }
    const test::DecodedVideo video = test::decode_video(file);
    ASSERT_EQ(video.error, "");
    // The last frame too: the file's edit list must not end at its start.
    ASSERT_EQ(video.frames.size(), std::size_t(c.frames));
    EXPECT_EQ(std::to_string(video.width) + "x" + std::to_string(video.height), size);
    // Each half's colour, away from the edge between them (4:2:0 chroma and
    // the deblocking filter blend two rows either side of it): within 6
    // levels per channel. H.264's rounding of the saturated colours costs
    // up to 4; BT.601 read as BT.709 would move the red by 15, full range
    // read as limited the dark grey by 12.
    const int w = int(c.width), h = int(c.height);
    for (int k = 0; k < c.frames; ++k) {
      const auto top = mean_colour(video.frames[std::size_t(k)], w, 0, h / 2 - 2);
      const auto bottom = mean_colour(video.frames[std::size_t(k)], w, h / 2 + 2, h);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(top[i], top_colour(k)[i], 6.0) << "frame " << k << " top, channel " << i;
        EXPECT_NEAR(bottom[i], bottom_colour(k)[i], 6.0) << "frame " << k << " bottom, channel " << i;
      }
    }
    fs::remove(file);
  }
}

TEST(VideoWriter, RefusedSettingsAndPlacesLeaveNoFile) {
  const test::TempFolder folder;
  const fs::path file = folder.path() / "film.mp4";
  const struct {
    VideoSettings settings;
    const char* error;
  } cases[] = {
      {{161, 90, 30, 18}, "MP4 needs an even width and height (got 161x90)"},
      {{160, 91, 30, 18}, "MP4 needs an even width and height (got 160x91)"},
      {{0, 90, 30, 18}, "MP4 needs an even width and height (got 0x90)"},
      {{160, 90, 0, 18}, "the frame rate must be 1 to 1000 (got 0)"},
      {{160, 90, 1001, 18}, "the frame rate must be 1 to 1000 (got 1001)"},
  };
  for (const auto& c : cases) {
    const auto writer = VideoWriter::create(file, c.settings);
    ASSERT_FALSE(writer) << c.error;
    EXPECT_EQ(writer.error(), c.error);
  }
  const fs::path nowhere = folder.path() / "missing folder" / "film.mp4";
  const auto writer = VideoWriter::create(nowhere, VideoSettings{160, 90, 30, 18});
  ASSERT_FALSE(writer);
  const std::string want = "cannot write \"" + path_to_utf8(nowhere) + "\": ";
  EXPECT_EQ(writer.error().substr(0, want.size()), want) << writer.error();
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace qorm
