// Reading straight into packed records (parse_splat_ply_packed and the
// application's load_packed_gaussians): the same records, errors and
// counts as reading the splats and packing them afterwards, on every
// decoding path, in one block, in many (two threads) and cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/ply_splat_reader.h"
#include "ply_fixture.h"

namespace {

using qorm::tools::PlyWriteFormat;

// The outcome of a packing read: the packed bytes, or the error text; and
// the counts the storage was asked for.
struct PackedRead {
  std::vector<brisa::PackedGaussian> records;
  std::string error;  // empty on success
  std::vector<std::uint64_t> asked;
};

PackedRead read_packed(std::string_view bytes, bool refuse_storage = false) {
  PackedRead out;
  brisa::MemorySource source(bytes);
  brisa::BufferedReader reader(source);
  auto count = brisa::parse_splat_ply_packed(reader, [&](std::uint64_t n) {
    out.asked.push_back(n);
    if (refuse_storage) return std::span<brisa::PackedGaussian>();
    out.records.resize(n);
    return std::span(out.records);
  });
  if (!count) {
    out.error = count.error().message();
    out.records.clear();
  } else {
    EXPECT_EQ(*count, out.records.size());
  }
  return out;
}

bool same_bytes(const std::vector<brisa::PackedGaussian>& a, const std::vector<brisa::PackedGaussian>& b) {
  // memcmp must not see the null data() of an empty vector.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(brisa::PackedGaussian)) == 0);
}

// Enough records for several 1 MiB blocks, so the raw path converts on two
// threads where the machine has them.
constexpr std::uint64_t kManyBlocks = 5 * 4228 + 17;

struct PathCase {
  const char* name;
  PlyWriteFormat format;
  std::uint64_t count;
};

class PackedPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(PackedPaths, PacksWhatTheSplatReadGives) {
  const std::string file = plytest::sample_file(GetParam().format, GetParam().count);
  const auto splats = plytest::parse(file);
  ASSERT_TRUE(splats) << splats.error().message();
  const PackedRead packed = read_packed(file);
  ASSERT_EQ(packed.error, "");
  EXPECT_EQ(packed.asked, std::vector<std::uint64_t>{GetParam().count});
  EXPECT_TRUE(same_bytes(packed.records, brisa::pack_gaussians(*splats)));
}

INSTANTIATE_TEST_SUITE_P(
    EveryDecodingPath, PackedPaths,
    ::testing::Values(PathCase{"raw_one_block", PlyWriteFormat::BinaryLittleEndian, 3},
                      PathCase{"raw_many_blocks", PlyWriteFormat::BinaryLittleEndian, kManyBlocks},
                      PathCase{"raw_empty", PlyWriteFormat::BinaryLittleEndian, 0},
                      PathCase{"general_binary", PlyWriteFormat::Shuffled, 40},
                      PathCase{"general_binary_several_runs", PlyWriteFormat::Shuffled, 2 * 256 + 37},
                      PathCase{"big_endian", PlyWriteFormat::BinaryBigEndian, 40},
                      PathCase{"big_endian_one_full_run", PlyWriteFormat::BinaryBigEndian, 256},
                      PathCase{"ascii", PlyWriteFormat::Ascii, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut at every length (every 7th byte for the larger file), each cut fails
// or succeeds exactly as the splat read does.
TEST(PackedReader, EveryCutFailsAsTheSplatReadDoes) {
  for (const PlyWriteFormat format : {PlyWriteFormat::BinaryLittleEndian, PlyWriteFormat::Shuffled,
                                      PlyWriteFormat::Ascii}) {
    const std::string file = plytest::sample_file(format, 3);
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      const std::string_view part(file.data(), cut);
      ASSERT_EQ(read_packed(part).error, plytest::parse_error(part) == "<ok>" ? "" : plytest::parse_error(part))
          << "format " << int(format) << ", cut at " << cut;
    }
  }
  const std::string big = plytest::sample_file(PlyWriteFormat::BinaryLittleEndian, kManyBlocks);
  for (const std::size_t cut : {big.size() - 1, big.size() - 248, big.size() / 2, big.size() / 5 + 3}) {
    const std::string_view part(big.data(), cut);
    EXPECT_EQ(read_packed(part).error, "failed to fill whole buffer") << "cut at " << cut;
    EXPECT_EQ(plytest::parse_error(part), "failed to fill whole buffer");
  }
}

// A source whose reads fail from byte `fail_at` on, as a disk that goes
// away does; it still says how many bytes are left, so the size checks
// pass and the failure comes from inside the vertex data.
class FailingSource final : public brisa::ByteSource {
 public:
  FailingSource(std::string_view bytes, std::size_t fail_at) : inner_(bytes), left_(fail_at) {}
  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override {
    if (left_ == 0) return qorm::unexpected(std::string("Input/output error (os error 5)"));
    auto got = inner_.read(dst.first(std::min(dst.size(), left_)));
    if (got) left_ -= *got;
    return got;
  }
  std::optional<std::uint64_t> remaining() const override { return inner_.remaining(); }

 private:
  brisa::MemorySource inner_;
  std::size_t left_;
};

// The two-thread read stops at a failing block, at the first, in the
// middle or at the last, with the source's error as the splat read gives it.
TEST(PackedReader, ReadFailingInsideTheBlocksFailsAsTheSplatReadDoes) {
  const std::string big = plytest::sample_file(PlyWriteFormat::BinaryLittleEndian, kManyBlocks);
  const std::size_t data = big.size() - kManyBlocks * 248;
  for (const std::size_t fail_at : {data + 10, data + 2 * 4228 * 248 + 5, big.size() - 100}) {
    FailingSource packed_source(big, fail_at);
    brisa::BufferedReader packed_reader(packed_source);
    std::vector<brisa::PackedGaussian> records;
    const auto count = brisa::parse_splat_ply_packed(packed_reader, [&](std::uint64_t n) {
      records.resize(n);
      return std::span(records);
    });
    ASSERT_FALSE(count) << "fail at " << fail_at;

    FailingSource splat_source(big, fail_at);
    brisa::BufferedReader splat_reader(splat_source);
    const auto splats = brisa::parse_splat_ply(splat_reader);
    ASSERT_FALSE(splats);
    EXPECT_EQ(count.error().message(), splats.error().message()) << "fail at " << fail_at;
    EXPECT_NE(count.error().message().find("Input/output error (os error 5)"), std::string::npos)
        << count.error().message();
  }
}

TEST(PackedReader, StorageThatFailsIsOutOfMemory) {
  const PackedRead raw = read_packed(plytest::sample_file(PlyWriteFormat::BinaryLittleEndian, 5), true);
  EXPECT_EQ(raw.error, "out of memory reading 5 vertices");
  EXPECT_EQ(raw.asked, std::vector<std::uint64_t>{5});
}

// An ASCII file's count cannot be checked against its size: the storage is
// asked for only once every line was read, so a count the lines do not hold
// fails as the splat read does, without asking for storage at all.
TEST(PackedReader, AsciiAsksForStorageOnlyAfterTheLastLine) {
  const std::string file = plytest::header({"format ascii 1.0", "element vertex 1000000000000", "property float x"}) +
                           "1\n2\n";
  const PackedRead packed = read_packed(file);
  EXPECT_EQ(packed.error, "the data ends after 2 of 1000000000000 vertices");
  EXPECT_EQ(packed.error, plytest::parse_error(file));
  EXPECT_TRUE(packed.asked.empty());
}

// The application's file load: the same texts as load_gaussians, and the
// records of pack_gaussians, for a PLY file and for a file of another format.
class LoadPacked : public ::testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("qorm_load_packed_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
};

TEST_F(LoadPacked, SameRecordsAndTextsAsTheSplatLoad) {
  std::string splat_file;  // two records of the headerless .splat format
  for (int i = 0; i < 2; ++i) {
    const float values[6] = {float(i), 2, 3, 0.5f, 0.25f, 1};
    splat_file.append(reinterpret_cast<const char*>(values), sizeof values);
    splat_file += std::string("\x10\x20\x30\x40\xff\x80\x80\x80", 8);
  }
  const std::vector<std::filesystem::path> files = {
      write("raw.ply", plytest::sample_file(PlyWriteFormat::BinaryLittleEndian, kManyBlocks)),
      write("ascii.ply", plytest::sample_file(PlyWriteFormat::Ascii, 4)),
      write("scene.splat", splat_file),
      write("cut.ply", plytest::sample_file(PlyWriteFormat::BinaryLittleEndian, 4).substr(0, 1500)),
      write("no_vertex.ply", plytest::header({"format ascii 1.0"})),
      dir_ / "missing.ply",
  };
  for (const auto& path : files) {
    const auto splats = qorm::load_gaussians(path);
    const auto packed = qorm::load_packed_gaussians(path);
    ASSERT_EQ(bool(splats), bool(packed)) << path;
    if (!splats) {
      EXPECT_EQ(packed.error(), splats.error()) << path;
      continue;
    }
    const auto expected = brisa::pack_gaussians(*splats);
    ASSERT_EQ(packed->size(), expected.size()) << path;
    if (!expected.empty()) {
      EXPECT_EQ(std::memcmp(packed->span().data(), expected.data(), expected.size() * sizeof(expected[0])), 0)
          << path;
    }
  }
}

}  // namespace
