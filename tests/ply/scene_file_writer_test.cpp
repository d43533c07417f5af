// Saving a scene to a file: the conversion of a scene file into each format,
// dropped splats, the camera carried from PLY to PLY, and the promise that a
// failed or cancelled save leaves no file under the chosen name, keeps an
// existing one as it was and leaves no temporary file behind.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/ply_camera_elements.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_file_writer.h"
#include "brisa/scene/scene_writer.h"
#include "lib/demo_scene.h"
#include "lib/ply_writer.h"
#include "platform/files.h"
#include "ply_fixture.h"
#include "brisa/scene/ply_metadata.h"

namespace {

namespace fs = std::filesystem;
const fs::path kScene = fs::path(QORM_TEST_DATA_DIR) / "formats" / "scene.ply";

using plytest::read_file;
brisa::Gaussians load(const fs::path& path) { return plytest::load_scene(path); }

// Each test works in a folder named after itself, so two tests never share files. The checks
// compare the whole folder listing instead of looking for one name, which is how a leftover
// temporary file is caught.
class SceneFileWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("qorm_scene_file_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, since any stray file would change what
    // names() reports.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // A directory iterator gives entries in an unspecified order, and the tests compare against
    // fixed lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(SceneFileWriter, ConvertsIntoTheFormatTheNameAsksFor) {
  const brisa::Gaussians scene = load(kScene);
  // The upper-case name checks that the ending is matched whatever its case.
  for (const char* name : {"out.ply", "out.compressed.ply", "out.spz", "out.sog", "OUT.SPLAT"}) {
    SCOPED_TRACE(name);
    const auto written = brisa::convert_scene_file(kScene, dir_ / name, {}, nullptr);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, scene.size());
    EXPECT_EQ(load(dir_ / name).size(), scene.size());
  }
  // Bit equality is asked of the plain PLY alone; the other formats are held only to the splat
  // count here.
  EXPECT_TRUE(plytest::same_bits(load(dir_ / "out.ply"), scene));
  // Upper-case letters sort before lower-case ones, so OUT.SPLAT comes first. The exact list also
  // shows that the five conversions left nothing else behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"OUT.SPLAT", "out.compressed.ply", "out.ply", "out.sog", "out.spz"}));
}

TEST_F(SceneFileWriter, DroppedBitsLeaveThoseSplatsOut) {
  const brisa::Gaussians scene = load(kScene);
  // One bit per splat, 32 to a word, rounded up: 33 splats need (33 + 31) / 32 = 2 words.
  std::vector<std::uint32_t> words((scene.size() + 31) / 32, 0);
  brisa::Gaussians kept;
  for (std::size_t i = 0; i < scene.size(); ++i) {
    // Drops every third splat and also the last one, so the final bit in use is set whatever the
    // count is.
    if (i % 3 == 0 || i + 1 == scene.size()) {
      // Splat 33, for example, is bit 1 of word 1: 33 / 32 = 1 and 33 % 32 = 1.
      words[i / 32] |= 1u << (i % 32);
    } else {
      // Survivors stay in scene order. The comparison by index below therefore also requires that
      // each format keeps that order.
      kept.push_back(scene[i]);
    }
  }
  // The scene's extent: the lossy formats keep positions within a small
  // part of it.
  float extent = 0;
  // The largest absolute coordinate on any axis, dropped splats included. It scales the tolerance,
  // which is 1% of this value.
  for (const auto& g : scene)
    for (int a = 0; a < 3; ++a) extent = std::max(extent, std::abs(g.position[a]));
  for (const char* name : {"kept.ply", "kept.compressed.ply", "kept.spz", "kept.sog", "kept.splat"}) {
    SCOPED_TRACE(name);
    const auto written = brisa::convert_scene_file(kScene, dir_ / name, words, nullptr);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, kept.size());
    const brisa::Gaussians back = load(dir_ / name);
    // Must stop the test on a mismatch, because the loop below indexes the reloaded scene by the
    // size of the kept one.
    ASSERT_EQ(back.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      for (int a = 0; a < 3; ++a)
        ASSERT_NEAR(back[i].position[a], kept[i].position[a], 0.01f * extent) << "splat " << i << " axis " << a;
  }
  EXPECT_TRUE(plytest::same_bits(load(dir_ / "kept.ply"), kept));
}

TEST_F(SceneFileWriter, CameraElementsGoFromPlyToPly) {
  const fs::path source = dir_ / "camera.ply";
  {
    // The stream lives in this inner scope so that it is flushed and closed before the file is
    // opened again by its path.
    std::ofstream out(source, std::ios::binary);
    ASSERT_TRUE(qorm::tools::write_splat_ply(
        out, 10, [](std::uint64_t i) { return qorm::tools::demo_splat(i, 10, 7); },
        qorm::tools::PlyWriteFormat::BinaryLittleEndian, qorm::tools::demo_camera()));
  }
  const auto want = brisa::read_ply_metadata(source);
  ASSERT_TRUE(want);
  // Without this, a source whose camera was never found would compare equal to an equally empty
  // copy, and the test would prove nothing.
  ASSERT_NE(*want, brisa::PlyMetadata{});
  ASSERT_TRUE(brisa::convert_scene_file(source, dir_ / "copy.ply", {}, nullptr));
  const auto got = brisa::read_ply_metadata(dir_ / "copy.ply");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, *want);
  EXPECT_TRUE(plytest::same_bits(load(dir_ / "copy.ply"), load(source)));
}

TEST(PlyCameraElements, KeepsTheCameraElementsItCanLocate) {
  using plytest::f32_bytes;
  const std::string vertex = "element vertex 2\nproperty float x";
  const std::string two_vertices = f32_bytes({1, 2});
  const std::string extrinsic = f32_bytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  // The length is passed because the data contains zero bytes, at which a plain C string would
  // end. Little-endian 00 05 is 0x0500 = 1280 and d0 02 is 0x02d0 = 720.
  const std::string size = std::string("\x00\x05\x00\x00\xd0\x02\x00\x00", 8);  // 1280, 720
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> kept;  // the kept elements' names, in order
    std::string error;
  };
  // Each file is a header followed by raw element data in the declared order. In the first case
  // the four bytes of f32_bytes({9}) fill the one int of "frame", which has to be stepped over to
  // reach image_size. The list row is a count byte and a four-byte int, 5 bytes. The large element
  // is 2000 floats of 4 bytes, 8000 in all, and the cut one has 60 of its 64 bytes. An empty list
  // with no error means the read succeeds and keeps nothing.
  const Case cases[] = {
      {"before and after the splats",
       plytest::header({"format binary_little_endian 1.0", "element extrinsic 16", "property float v", vertex,
                        "element frame 1", "property int n", "element image_size 2", "property uint v"}) +
           extrinsic + two_vertices + f32_bytes({9}) + size,
       {"extrinsic", "image_size"},
       ""},
      {"ASCII", plytest::header({"format ascii 1.0", vertex, "element image_size 2", "property uint v"}) + "1\n2\n1280\n720\n",
       {},
       ""},
      {"after rows of a list",
       plytest::header({"format binary_little_endian 1.0", "element face 1", "property list uchar int i", vertex,
                        "element image_size 2", "property uint v"}) +
           std::string("\x01\x00\x00\x00\x00", 5) + two_vertices + size,
       {},
       ""},
      {"too large to be a camera",
       plytest::header({"format binary_little_endian 1.0", vertex, "element extrinsic 2000", "property float v"}) +
           two_vertices + std::string(8000, '\0'),
       {},
       ""},
      {"cut short",
       plytest::header({"format binary_little_endian 1.0", vertex, "element extrinsic 16", "property float v"}) +
           two_vertices + extrinsic.substr(0, 60),
       {},
       "Failed reading 'extrinsic': failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    brisa::MemorySource source(c.file);
    brisa::BufferedReader reader(source);
    const auto elements = brisa::read_ply_camera_elements(reader);
    // A result is expected exactly when the case names no error text.
    ASSERT_EQ(elements.has_value(), c.error.empty());
    if (!elements) {
      EXPECT_EQ(elements.error(), c.error);
      continue;
    }
    std::vector<std::string> names;
    for (const auto& e : *elements) names.push_back(e.declaration.name);
    EXPECT_EQ(names, c.kept);
    for (const auto& e : *elements) {
      const std::string data(reinterpret_cast<const char*>(e.data.data()), e.data.size());
      // The lists of kept names hold only extrinsic and image_size, so whatever is not the first
      // is compared with the second.
      EXPECT_EQ(data, e.declaration.name == "extrinsic" ? extrinsic : size);
    }
  }
}

TEST_F(SceneFileWriter, FailuresLeaveNoFileAndKeepAnExistingOne) {
  struct Case {
    const char* name;
    const char* output;
    std::size_t words;  // dropped words passed (0: none)
    bool cancel;
    std::string error;
  };
  const std::size_t splats = load(kScene).size();
  // The second case passes one word more than the scene's splat count needs, and this mismatch in
  // length is what gets reported as a changed file. An unknown ending is refused with a text that
  // lists the usable ones.
  const Case cases[] = {
      {"unknown ending", "out.txt", 0, false,
       "unknown scene format for out.txt (use .ply, .compressed.ply, .spz, .sog or .splat)"},
      {"words for another file", "out.ply", (splats + 31) / 32 + 1, false, "scene.ply changed on disk since it was opened"},
      {"cancelled", "out.compressed.ply", 0, true, brisa::kCancelledText},
  };
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing file" : ""));
      // Every round starts from an empty folder, so a file left by one case cannot hide or fake
      // the result of the next.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      if (existing) std::ofstream(dir_ / c.output, std::ios::binary) << "old bytes";
      brisa::WriteProgress progress;
      // Cancelled before the conversion starts; the cancel in the middle of a write has its own
      // test below.
      if (c.cancel) progress.cancel();
      // A count of 0 gives an empty list, the same as dropping nothing. The bits are all zero, so
      // only the number of words can cause the failure.
      const std::vector<std::uint32_t> words(c.words, 0);
      const auto result = brisa::convert_scene_file(kScene, dir_ / c.output, words, &progress);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      if (existing) {
        EXPECT_EQ(names(), std::vector<std::string>{c.output});
        EXPECT_EQ(read_file(dir_ / c.output), "old bytes");
      } else {
        EXPECT_TRUE(names().empty());
      }
    }
  }
}

TEST_F(SceneFileWriter, ACancelDuringTheWriteRemovesTheTemporaryFile) {
  std::ofstream(dir_ / "out.ply", std::ios::binary) << "old bytes";
  brisa::WriteProgress progress;
  bool seen_temporary = false;
  // The cancel comes from a sink wrapped around the file's, after the first
  // of several pieces (the scene five times over is about 4 MiB as PLY).
  auto file = brisa::FileSink::create(dir_ / "out.ply");
  ASSERT_TRUE(file);
  // Passes each piece to the real file sink, looks into the folder while the save is under way,
  // then cancels. It returns the inner sink's own result, so the cancelled error has to come from
  // the encoder noticing the progress object and not from a failed write.
  class Cancelling final : public brisa::ByteSink {
   public:
    Cancelling(brisa::FileSink& inner, brisa::WriteProgress& progress, bool& seen, const fs::path& dir)
        : inner_(inner), progress_(progress), seen_(seen), dir_(dir) {}
    qorm::Expected<std::monostate, std::string> write(std::span<const std::byte> bytes) override {
      auto result = inner_.write(bytes);
      // Two entries are the old out.ply and the temporary file beside it.
      seen_ = std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) == 2;
      progress_.cancel();
      return result;
    }
    using ByteSink::write;

   private:
    brisa::FileSink& inner_;
    brisa::WriteProgress& progress_;
    bool& seen_;
    fs::path dir_;
  };
  {
    // The sink is moved into this scope so that it is destroyed at the closing brace, before the
    // folder is examined. Checking names() earlier would look at a save that still has its sink
    // open.
    brisa::FileSink sink = std::move(*file);
    Cancelling cancelling(sink, progress, seen_temporary, dir_);
    brisa::Gaussians scene;
    for (int copy = 0; copy < 5; ++copy) {
      const brisa::Gaussians one = load(kScene);
      scene.insert(scene.end(), one.begin(), one.end());
    }
    const auto result = brisa::write_ply(scene, {.sh_degree = 3, .progress = &progress}, cancelling);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), brisa::kCancelledText);
  }
  // Shows that a temporary file did exist during the write; otherwise its absence afterwards would
  // say nothing about the clean-up.
  EXPECT_TRUE(seen_temporary);
  EXPECT_EQ(names(), std::vector<std::string>{"out.ply"});
  EXPECT_EQ(read_file(dir_ / "out.ply"), "old bytes");
}

// On Linux the name is a symbolic link, which is kept: its target is
// replaced. (Links need a privilege on Windows.)
TEST_F(SceneFileWriter, ReplacingFileShowsNothingUntilCommit) {
  const fs::path target = dir_ / "target.ply";
  std::ofstream(target, std::ios::binary) << "old";
#ifdef _WIN32
  // Here the name and the target are one file, so the folder ends with a single entry.
  const fs::path name = target;
  const std::vector<std::string> after = {"target.ply"};
#else
  const fs::path name = dir_ / "link.ply";
  // The link text is relative and is resolved from the link's own folder, which is also where the
  // target lies.
  fs::create_symlink("target.ply", name);
  const std::vector<std::string> after = {"link.ply", "target.ply"};
#endif
  auto file = qorm::platform::ReplacingFile::create(name);
  ASSERT_TRUE(file) << file.error();
  // The count of names below relies on this: a temporary file placed elsewhere would not appear in
  // the folder.
  EXPECT_EQ(file->temporary_path().parent_path(), dir_);
  ASSERT_TRUE(file->write("new "));
  ASSERT_TRUE(file->write("bytes"));
  EXPECT_EQ(read_file(target), "old");
  // Before the commit the folder holds the final entries plus the temporary file, and the target
  // still has its old bytes.
  EXPECT_EQ(names().size(), after.size() + 1);
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_file(target), "new bytes");
  // One check for both platforms: with a link, name and target differ and the link must survive;
  // without one they are equal and the name must be a plain file.
  EXPECT_EQ(fs::is_symlink(name), name != target);
  EXPECT_EQ(names(), after);
  // A commit ends the writing, so a later write must be refused with the fixed text instead of
  // reaching the finished file.
  const auto late = file->write("more");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), qorm::platform::kNotBeingWrittenText);
}

}  // namespace
