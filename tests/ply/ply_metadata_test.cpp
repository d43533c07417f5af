// The camera metadata scan: defaults, the camera elements, failures, guards
// against absurd sizes, and its log line.
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brisa/scene/byte_source.h"
#include "lib/demo_scene.h"
#include "ply_fixture.h"
#include "brisa/scene/ply_metadata.h"

namespace {

using plytest::f32_bytes;
using plytest::header;

// Copies the values as they lie in memory, which is the byte order of the binary_little_endian
// test files on a little-endian host.
std::string u32_bytes(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values) out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

// Runs the scan over bytes in memory. A successful scan also writes its log line, which the log
// test below relies on.
qorm::Expected<brisa::PlyMetadata, std::string> scan(std::string_view bytes) {
  brisa::MemorySource source(bytes);
  brisa::BufferedReader reader(source);
  return brisa::read_ply_metadata(reader);
}

// The scan refuses other encodings, so nearly all files here start with this line. Files without
// any format line also occur below and are accepted.
const std::string kBinary = "format binary_little_endian 1.0";

TEST(PlyMetadata, TakesTheCameraElements) {
  // Each expected value starts from the defaults and changes one field, so the comparison also
  // shows that the scan left the other fields alone.
  const brisa::PlyMetadata defaults;
  brisa::PlyMetadata intrinsic_only = defaults;
  // Row by row: entry 0 is the fx and entry 4 the fy of the log line.
  intrinsic_only.intrinsic = {1000, 0, 640, 0, 1100, 360, 0, 0, 1};
  brisa::PlyMetadata image_only = defaults;
  image_only.image_size = {1920, 1080};
  brisa::PlyMetadata shifted = defaults;
  shifted.extrinsic[3] = 7;  // later element of the same name wins
  // The identity with a 7 in entry 3. It can equal the shifted defaults only while the default
  // extrinsic is the identity, so changing that default means changing this test.
  const std::string extrinsic_16 = f32_bytes({1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  struct Case {
    const char* what;
    std::string file;
    brisa::PlyMetadata expected;
  };
  // Elements that are not taken must still be passed over by their exact size, or image_size would
  // be read from the wrong place. In the case of all scalar types an entry has 16 + 8 + 4 + 8 = 36
  // bytes: two doubles, four 2-byte, four 1-byte and two 4-byte values, twice over. Sixteen uchar
  // values give 16 bytes where sixteen floats need 64, so that extrinsic is skipped. A list has no
  // fixed size, so the scan ends there with what it has: defaults if the list comes first, the
  // image size if it comes later.
  const Case cases[] = {
      {"no camera elements", header({kBinary, "element vertex 2", "property float x"}) + f32_bytes({1, 2}), defaults},
      {"intrinsic after the vertex data",
       header({kBinary, "element vertex 1", "property float x", "property uchar red", "element intrinsic 9",
               "property float v"}) + f32_bytes({5}) + "\x07" + f32_bytes({1000, 0, 640, 0, 1100, 360, 0, 0, 1}),
       intrinsic_only},
      {"intrinsic of count 8 read over", header({kBinary, "element intrinsic 8", "property float v"}) +
                                           f32_bytes({1, 2, 3, 4, 5, 6, 7, 8}), defaults},
      {"image_size uint32", header({kBinary, "element image_size 2", "property uint32 v"}) + u32_bytes({1920, 1080}),
       image_only},
      {"image_size with int keyword, count with plus",
       header({kBinary, "element image_size +2", "property int v"}) + u32_bytes({1920, 1080}), image_only},
      {"twice: the later wins",
       header({kBinary, "element extrinsic 16", "property float v", "element extrinsic 16", "property float v"}) +
           f32_bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}) + extrinsic_16,
       shifted},
      {"too short for its values: not taken", header({kBinary, "element extrinsic 16", "property uchar v"}) +
                                                   std::string(16, '\x01'), defaults},
      {"vertex abc counts 0", header({kBinary, "element vertex abc", "property float x", "element image_size 2",
                                      "property uint v"}) + u32_bytes({1920, 1080}), image_only},
      {"property before any element ignored",
       "ply\nproperty float x\nelement image_size 2\nproperty uint v\nend_header\n" + u32_bytes({1920, 1080}),
       image_only},
      {"a list property before the camera elements: defaults",
       header({kBinary, "element face 1", "property double d", "property list uchar int i", "property short s",
               "element image_size 2", "property uint v"}) + std::string(8, '\x01') + '\x01' + std::string(4 + 2, '\x01') +
           u32_bytes({1920, 1080}),
       defaults},
      {"a list property after the camera elements: read",
       header({kBinary, "element image_size 2", "property uint v", "element face 1", "property list uchar int i"}) +
           u32_bytes({1920, 1080}) + '\x00',
       image_only},
      {"every scalar type sized",
       header({kBinary, "element extra 2", "property double d", "property float64 e", "property short s",
               "property int16 t", "property ushort u", "property uint16 w", "property char c", "property int8 k",
               "property uchar b", "property uint8 q", "property int i", "property float32 f",
               "element image_size 2", "property uint v"}) + std::string(2 * (16 + 8 + 4 + 8), '\x07') +
           u32_bytes({1920, 1080}),
       image_only},
      {"tab after element is not an element line",
       header({kBinary, "element\timage_size 2", "property uint v"}) + u32_bytes({1920, 1080}), defaults},
      {"white space around lines, CR LF, no-break space",
       "ply\r\n  element image_size 2 \r\n\xc2\xa0property uint v\r\nend_header\r\n" + u32_bytes({1920, 1080}),
       image_only},
      {"short lines passed over", "ply\nelement\nend_header\n", defaults},
  };
  for (const Case& c : cases) {
    auto result = scan(c.file);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ(*result, c.expected) << c.what;
  }
}

TEST(PlyMetadata, FailureTexts) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  };
  // The sizes fail in different ways. Three floats need 12 bytes and 8 are there;
  // 99999999999999999 floats have a size that fits 64 bits but exceeds the data;
  // 18446744073709551615 floats have a size that does not fit at all. All end in the same text,
  // which names the element. The bytes e0 80 80 are an overlong form, which UTF-8 forbids.
  const Case cases[] = {
      {"empty", "", "Unexpected EOF in header"},
      {"no end_header", "ply\nformat binary_little_endian 1.0\nelement vertex 1\n", "Unexpected EOF in header"},
      {"header not UTF-8", "ply\ncomment \xe0\x80\x80\nend_header\n", "stream did not contain valid UTF-8"},
      {"vertex data missing", header({kBinary, "element vertex 3", "property float x"}) + f32_bytes({1, 2}),
       "Failed reading 'vertex': failed to fill whole buffer"},
      {"absurd count", header({kBinary, "element vertex 99999999999999999", "property float x"}),
       "Failed reading 'vertex': failed to fill whole buffer"},
      {"size beyond 64 bits", header({kBinary, "element big 18446744073709551615", "property float x"}),
       "Failed reading 'big': failed to fill whole buffer"},
      {"camera element cut short", header({kBinary, "element extrinsic 16", "property float v"}) + f32_bytes({1, 2}),
       "Failed reading 'extrinsic': failed to fill whole buffer"},
      // Other encodings would give made-up values (pi, NaN) as the camera.
      {"ASCII", header({"format ascii 1.0", "element intrinsic 9", "property float v"}) +
                    "1000\n0\n640\n0\n1100\n360\n0\n0\n1\n", "Not a binary little-endian file"},
      {"big-endian", header({"format binary_big_endian 1.0", "element intrinsic 9", "property float v"}) +
                         f32_bytes({1000, 0, 640, 0, 1100, 360, 0, 0, 1}), "Not a binary little-endian file"},
  };
  for (const Case& c : cases) {
    auto result = scan(c.file);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
  }
}

TEST(PlyMetadata, LogLineUsesPlainShortestNumbers) {
  // The capture has to exist before the first scan, since it sees only what is logged while it is
  // attached.
  plytest::LogCapture log("qorm::ply_loader");
  ASSERT_TRUE(scan(header({kBinary, "element vertex 0", "property float x"})));
  ASSERT_TRUE(scan(header({kBinary, "element intrinsic 9", "property float v"}) +
                   f32_bytes({1000, 0, 640, 0, 1100, 360, 0, 0, 1})));
  // 1e20f is stored as 100000002004087734272. The expected text has the shortest digits that
  // identify the float, a 1, filled up with zeros and without an exponent.
  ASSERT_TRUE(scan(header({kBinary, "element intrinsic 9", "property float v", "element image_size 2",
                           "property uint v"}) +
                   f32_bytes({0.5f, 0, 0, 0, 1e20f, 0, 0, 0, 1}) + u32_bytes({7, 3})));
  // ElementsAre fixes number and order: one line for each scan. The first scan has no camera
  // elements and so shows the defaults.
  EXPECT_THAT(log.lines(), testing::ElementsAre("info|Metadata: image=512x512, fx=500, fy=500",
                                                "info|Metadata: image=512x512, fx=1000, fy=1100",
                                                "info|Metadata: image=7x3, fx=0.5, fy=100000000000000000000"));
}

TEST(PlyMetadata, ReadsFilesByPath) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "qorm_ply_metadata";
  std::filesystem::create_directories(dir);
  const auto path = dir / "scene.ply";
  {
    // The inner block closes the stream, so the data is on disk before the scan opens the file.
    std::ofstream out(path, std::ios::binary);
    const auto camera = qorm::tools::demo_camera();
    // Passing a camera adds the camera elements that sample_file leaves out.
    qorm::tools::write_splat_ply(out, 3, plytest::sample_record, qorm::tools::PlyWriteFormat::BinaryLittleEndian,
                                 camera);
  }
  auto meta = brisa::read_ply_metadata(path);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->intrinsic, qorm::tools::demo_camera().intrinsic);
  EXPECT_EQ(meta->image_size, qorm::tools::demo_camera().image_size);
#ifndef _WIN32  // the system's texts
  // The numbers are errno values, 2 for ENOENT and 21 for EISDIR. The directory's text has no
  // "Cannot open" in front: POSIX lets a directory be opened for reading, and it is the read that
  // fails.
  EXPECT_EQ(brisa::read_ply_metadata(dir / "missing.ply").error(), "Cannot open: No such file or directory (os error 2)");
  EXPECT_EQ(brisa::read_ply_metadata(dir).error(), "Is a directory (os error 21)");
#else
  // Only the code is compared, because Windows words its messages in the system's language.
  EXPECT_TRUE(brisa::read_ply_metadata(dir / "missing.ply").error().ends_with("(os error 2)"));
#endif
}

// A cancel of the load's progress stops the scan at its next read.
TEST(PlyMetadata, ACancelStopsTheScan) {
  // A directory of its own, so that this scene.ply and the one of the test above do not overwrite
  // each other.
  const auto dir = std::filesystem::path(testing::TempDir()) / "qorm_ply_metadata_cancel";
  std::filesystem::create_directories(dir);
  const auto path = dir / "scene.ply";
  {
    std::ofstream out(path, std::ios::binary);
    qorm::tools::write_splat_ply(out, 3, plytest::sample_record, qorm::tools::PlyWriteFormat::BinaryLittleEndian,
                                 qorm::tools::demo_camera());
  }
  brisa::ReadProgress progress;
  // The same file and progress object succeed before the cancel, so the failure below can come
  // only from the cancel.
  ASSERT_TRUE(brisa::read_ply_metadata(path, &progress));
  progress.cancel();
  const auto stopped = brisa::read_ply_metadata(path, &progress);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Cancelled");
}

#ifndef _WIN32  // FIFOs and devices
TEST(PlyMetadata, RefusesWhatIsNotARegularFile) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "qorm_ply_metadata_special";
  std::filesystem::create_directories(dir);
  // A FIFO named .ply without a writer: the scan must neither wait for one
  // nor read what one writes.
  const auto fifo = plytest::make_fifo(dir / "pipe.ply");
  // Opening a FIFO for reading normally blocks until a writer appears, so the scan runs under a
  // time limit and a regression fails the test instead of hanging it.
  auto result = plytest::within_seconds(10, [&] { return brisa::read_ply_metadata(fifo); }, fifo);
  // This checks the outer optional, whether the scan returned in time; the next line looks at the
  // scan's own result.
  ASSERT_TRUE(result) << "the scan waited for a writer";
  EXPECT_EQ(result->error(), "Cannot open: Not a regular file");
  // A device that never ends.
  EXPECT_EQ(brisa::read_ply_metadata("/dev/zero").error(), "Cannot open: Not a regular file");
  // A link to a regular file is followed.
  const auto target = dir / "real.ply";
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the link is read.
  std::ofstream(target, std::ios::binary) << header({kBinary, "element image_size 2", "property uint v"})
                                          << u32_bytes({1920, 1080});
  // create_symlink fails if the name exists, as it would after an earlier run.
  std::filesystem::remove(dir / "link.ply");
  std::filesystem::create_symlink(target, dir / "link.ply");
  auto linked = brisa::read_ply_metadata(dir / "link.ply");
  ASSERT_TRUE(linked) << linked.error();
  // The outer parentheses keep the macro from splitting its argument at the commas between the
  // braces.
  EXPECT_EQ(linked->image_size, (std::array<std::uint32_t, 2>{1920, 1080}));
}

#endif

}  // namespace
