// load_gaussians: the texts it returns for files that cannot be opened or
// read, and a scene read from disk.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/scene/load_gaussians.h"
#include "ply_fixture.h"

namespace {

// Writes small PLY files to a temporary directory, loads each through load_gaussians and compares
// the outcome with a table: four splats on success, the start of the error text otherwise. A
// missing path and a directory follow, with checks that depend on the platform. Outside Windows a
// second test loads a FIFO and a device, which must be refused instead of waited on.
TEST(LoadGaussians, ReadsFilesAndReportsFailures) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "qorm_load_gaussians";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    std::string contents;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"ok.ply", plytest::sample_file(qorm::tools::PlyWriteFormat::BinaryLittleEndian, 4), ""},
      {"bad_magic.ply", "PLY\n", "PLY parse error: Line 1: Expected magic number 'ply'."},
      {"no_vertex.ply", plytest::header({"format ascii 1.0"}), "PLY parse error: vertex not found in PLY"},
      {"short.ply", plytest::sample_file(qorm::tools::PlyWriteFormat::BinaryBigEndian, 4).substr(0, 2000),
       "PLY parse error: failed to fill whole buffer"},
      {"compressed.ply",
       plytest::header({"format binary_little_endian 1.0", "element chunk 1", "property float min_x",
                        "element vertex 4", "property uint packed_position", "property uint packed_color"}) +
           std::string(4 + 4 * 8, '\x7f'),
       "Compressed PLY parse error: chunk property min_y not found"},
  };
  for (const Case& c : cases) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the load opens it.
    std::ofstream(dir / c.name, std::ios::binary) << c.contents;
    auto result = qorm::load_gaussians(dir / c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->size(), 4u);
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << c.name;
    }
  }
#ifndef _WIN32  // the system's texts
  EXPECT_EQ(qorm::load_gaussians(dir / "missing.ply").error(),
            "Cannot open file: No such file or directory (os error 2)");
  // A directory can be opened on these systems and fails at the first read, hence the parse
  // prefix.
  EXPECT_EQ(qorm::load_gaussians(dir).error(), "PLY parse error: Is a directory (os error 21)");
#else
  EXPECT_TRUE(qorm::load_gaussians(dir / "missing.ply").error().ends_with("(os error 2)"));
  EXPECT_TRUE(qorm::load_gaussians(dir).error().starts_with("PLY parse error: "));
#endif
}

#ifndef _WIN32  // FIFOs and devices
TEST(LoadGaussians, RefusesWhatIsNotARegularFile) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "qorm_load_gaussians_special";
  std::filesystem::create_directories(dir);
  const auto fifo = plytest::make_fifo(dir / "pipe.ply");
  auto result = plytest::within_seconds(10, [&] { return qorm::load_gaussians(fifo); }, fifo);
  // The outer result tells whether the load returned in time; the inner one holds its error.
  // Opening a FIFO for reading normally blocks until a writer appears.
  ASSERT_TRUE(result) << "the load waited for a writer";
  EXPECT_EQ(result->error(), "Cannot open file: Not a regular file");
  EXPECT_EQ(qorm::load_gaussians("/dev/zero").error(), "Cannot open file: Not a regular file");
}

#endif

}  // namespace
