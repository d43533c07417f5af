// The packed splat formats (compressed PLY, SPZ, SOG, .splat): the shared
// scene in every format read back as scene.ply within the format's
// quantisation, SPZ versions 2 and 3 made from the version-4 file, the
// choice of reader, and clear errors for malformed files of each format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/spz_reader.h"
#include "platform/path_text.h"
#include "ply_fixture.h"

namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(QORM_TEST_DATA_DIR) / "formats";

using plytest::read_file;
brisa::Gaussians load(const fs::path& path) { return plytest::load_scene(path); }

class SplatFormats : public ::testing::Test {
 protected:
  // The directory carries the name of the running test, so tests of this fixture that run at the
  // same time in separate processes don't delete each other's files. Clearing it first removes
  // what an aborted run left behind, since TearDown would not have run then.
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("qorm_formats_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before its path is handed to a reader. Binary mode keeps line-feed bytes in
    // packed data from being translated on Windows. A second write under the same name replaces
    // the file.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

// For each splat of `got`, the splat of `want` nearest to it in position:
// the spatially ordered formats store the scene in another order.
brisa::Gaussians match_order(const brisa::Gaussians& want, const brisa::Gaussians& got) {
  // The result has the order of `got` but the exact values of `want`, so the two can then be
  // compared index by index. The search compares each pair, about 13 million distances for 3600
  // splats, and a tie goes to the lower index. `want` must not be empty unless `got` is, because
  // the fallback is element 0.
  brisa::Gaussians out;
  for (const auto& g : got) {
    std::size_t best = 0;
    float best_d = INFINITY;
    for (std::size_t i = 0; i < want.size(); ++i) {
      float d = 0;
      for (int k = 0; k < 3; ++k) d += (want[i].position[k] - g.position[k]) * (want[i].position[k] - g.position[k]);
      if (d < best_d) best_d = d, best = i;
    }
    out.push_back(want[best]);
  }
  return out;
}

using Errors = plytest::SceneErrors;
using plytest::largest_errors;

TEST_F(SplatFormats, EveryFormatGivesBackTheSceneWithinItsQuantisation) {
  struct Case {
    const char* file;
    const char* reference;  // the PLY it was made from
    bool reordered;
    // For SPZ the position limit is half of 1/4096, the log-scale limit 1/32 is half of 1/16, and
    // the SH limit 16 / 128 / 2 = 0.0625 is half of 1/8; the added 1e-6 leaves room for float
    // rounding. A limit of 0 demands exact values, as for the positions of .splat, which are
    // stored as plain floats.
    Errors limit;
  };
  // Limits: half a quantisation step of each field (positions and scales
  // over their ranges, 8-bit SH steps, a colour or alpha byte).
  const Case cases[] = {
      {"scene.compressed.ply", "scene.ply", true, {0.0015f, 0.002f, 1e-4f, 8.0f / 256 / 2 + 1e-6f, 1, 1}},
      {"scene.spz", "scene.ply", false, {0.5f / 4096 + 1e-6f, 1.0f / 32 + 1e-6f, 1e-4f, 16.0f / 128 / 2 + 1e-6f, 1, 1}},
      {"scene.sog", "scene-sh0.ply", true, {2e-4f, 0.02f, 1e-3f, 0, 1, 1}},
      {"scene.splat", "scene-sh0.ply", false, {0, 1e-6f, 1e-3f, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const brisa::Gaussians want_all = load(kFixtures / c.reference);
    const brisa::Gaussians got = load(kFixtures / c.file);
    // The sizes have to agree before anything else, because the comparison pairs splats by index
    // and a nearest-splat match would hide a missing one.
    ASSERT_EQ(got.size(), want_all.size());
    const brisa::Gaussians want = c.reordered ? match_order(want_all, got) : want_all;
    const Errors e = largest_errors(want, got);
    EXPECT_LE(e.position, c.limit.position);
    EXPECT_LE(e.log_scale, c.limit.log_scale);
    EXPECT_LE(e.rotation, c.limit.rotation);
    EXPECT_LE(e.sh, c.limit.sh);
    EXPECT_LE(e.colour, c.limit.colour);
    EXPECT_LE(e.alpha, c.limit.alpha);
    if (c.reordered) {  // every splat found once: the matching is a permutation
      std::vector<std::array<float, 3>> positions;
      for (const auto& g : want) positions.push_back(g.position);
      std::sort(positions.begin(), positions.end());
      // After sorting, equal positions are neighbours, so unique() returns the end just when none
      // repeats. If two read splats had picked the same reference splat, its position would stand
      // here twice. With equal counts on both sides, no repeat means that no reference splat was
      // left out.
      EXPECT_EQ(std::unique(positions.begin(), positions.end()), positions.end());
    }
  }
}

// The version-4 sections of the fixture, decompressed.
struct SpzSections {
  std::string header;  // the 16-byte header of versions 2 and 3 (version left 0)
  std::vector<std::string> streams;
};

// Takes the version-4 file apart by its own table: the header gives the table's offset at byte 16
// and the number of streams at byte 15, and each 16-byte table entry holds a compressed size
// followed by a decompressed size, both 64-bit. The input is the known good fixture, so offsets
// are used without bounds checks.
SpzSections spz_sections(const std::string& v4) {
  SpzSections out;
  std::uint32_t count, toc;
  std::memcpy(&count, v4.data() + 8, 4);
  std::memcpy(&toc, v4.data() + 16, 4);
  const int streams = static_cast<unsigned char>(v4[15]);
  out.header = v4.substr(0, 16);
  // Byte 15 is the stream count in version 4 and has to be zero in the older header. The version
  // field at byte 4 is copied as it is and still reads 4: spz_legacy overwrites it, and the
  // gzip_v4.spz case below relies on it.
  out.header[15] = 0;
  // The compressed streams follow the table back to back. With the table at byte 32 and six
  // streams, the first begins at 32 + 16 * 6 = 128, the place that the corrupt.spz case
  // overwrites.
  std::size_t offset = toc + 16 * streams;
  for (int k = 0; k < streams; ++k) {
    std::uint64_t compressed, size;
    std::memcpy(&compressed, v4.data() + toc + 16 * k, 8);
    std::memcpy(&size, v4.data() + toc + 16 * k + 8, 8);
    std::string data(size, '\0');
    // ZSTD_decompress returns the number of bytes written or an error code, and neither a short
    // result nor an error code equals the expected size. This is an EXPECT because the ASSERT
    // macros can't be used in a function that returns a value.
    EXPECT_EQ(ZSTD_decompress(data.data(), size, v4.data() + offset, compressed), size);
    out.streams.push_back(std::move(data));
    offset += compressed;
  }
  return out;
}

using plytest::gzip;

// Joins the streams with no sizes between them, so a reader has to work out where each section
// starts from the splat count and SH degree in the header. The header is copied first, which lets
// one SpzSections serve several versions.
std::string spz_legacy(const SpzSections& s, std::uint32_t version) {
  std::string data = s.header;
  std::memcpy(data.data() + 4, &version, 4);
  for (const auto& stream : s.streams) data += stream;
  return gzip(data);
}

TEST_F(SplatFormats, SpzVersionsTwoAndThreeReadAsVersionFour) {
  const std::string v4 = read_file(kFixtures / "scene.spz");
  const brisa::Gaussians want = load(kFixtures / "scene.spz");
  const SpzSections sections = spz_sections(v4);
  // The version-2 part below replaces the stream at index 4, so the test must stop here if the
  // fixture was split differently.
  ASSERT_EQ(sections.streams.size(), 6u);

  // Version 3 holds the same sections in one gzip stream: the same splats.
  const brisa::Gaussians v3 = load(write("v3.spz", spz_legacy(sections, 3)));
  ASSERT_EQ(v3.size(), want.size());
  // Byte equality is the right test here: both files hold the same quantised values, so even the
  // last bit of each float must agree.
  EXPECT_EQ(std::memcmp(v3.data(), want.data(), want.size() * sizeof(brisa::Gaussian)), 0);

  // Version 2 keeps x, y, z of the rotation (w >= 0) as bytes.
  SpzSections v2 = sections;
  // The stream order is positions, alpha, colours, scales, rotations, SH, which puts the rotations
  // at index 4. The other streams stay as they are, so a difference in position, SH or colour
  // would come from the reader.
  std::string& rotations = v2.streams[4];
  rotations.clear();
  for (const auto& g : want) {
    // A quaternion and its negative describe the same rotation. Flipping the sign where w is
    // negative lets the reader rebuild w as the non-negative root of 1 - x² - y² - z²; without it
    // those splats would come back with another rotation.
    const float sign = g.rotation[3] < 0 ? -1.0f : 1.0f;
    // Maps -1 to 1 onto a byte: -1 gives 0, 0 gives 127.5 and rounds to 128, and 1 gives 255. The
    // cast to char changes how the value reads but not its bits.
    for (int k = 0; k < 3; ++k) rotations += static_cast<char>(std::lround((sign * g.rotation[k] + 1.0f) * 127.5f));
  }
  const brisa::Gaussians got = load(write("v2.spz", spz_legacy(v2, 2)));
  ASSERT_EQ(got.size(), want.size());
  Errors e = largest_errors(want, got);
  EXPECT_EQ(e.position, 0);
  EXPECT_EQ(e.sh, 0);
  EXPECT_EQ(e.colour, 0);
  // w rebuilt from 8-bit x, y, z loses precision where w is small.
  EXPECT_LE(e.rotation, 5e-3f);
}

TEST_F(SplatFormats, SplatRecordsKeepColourAndScaleBytesAndNormaliseTheRotation) {
  std::string record(32, '\0');
  const float values[6] = {1.5f, -2.0f, 3.25f, 0.5f, 0.25f, 2.0f};
  std::memcpy(record.data(), values, sizeof values);
  // The bytes after the four colour bytes are w, x, y, z, each decoded as (byte - 128) / 128, so
  // 192 gives 0.5 and 128 gives 0. The length of (0.5, 0, 0, 0.5) is sqrt(0.5), and dividing by it
  // gives the sqrt(0.5) expected below at index 2 for z and index 3 for w.
  const unsigned char bytes[8] = {10, 200, 30, 77, 128 + 64, 128, 128, 128 + 64};  // w = z = 0.5
  std::memcpy(record.data() + 24, bytes, 8);
  // The record is written twice and the second copy is checked, which also shows that the reader
  // advances by exactly 32 bytes.
  const brisa::Gaussians got = load(write("one.splat", record + record));
  ASSERT_EQ(got.size(), 2u);
  const brisa::Gaussian& g = got[1];
  EXPECT_EQ(g.position, (std::array<float, 3>{1.5f, -2.0f, 3.25f}));
  EXPECT_EQ(g.scale, (std::array<float, 3>{0.5f, 0.25f, 2.0f}));
  EXPECT_EQ(g.color, (std::array<std::uint8_t, 4>{10, 200, 30, 77}));
  EXPECT_NEAR(g.rotation[0], 0.0f, 1e-6f);
  EXPECT_NEAR(g.rotation[2], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(g.rotation[3], std::sqrt(0.5f), 1e-6f);
  // Zero bytes are zero whole records, hence a valid empty scene and not an error.
  EXPECT_TRUE(load(write("empty.splat", "")).empty());
}

TEST_F(SplatFormats, ContentPicksTheReaderBeforeTheExtension) {
  const brisa::Gaussians spz = load(kFixtures / "scene.spz");
  const brisa::Gaussians compressed = load(kFixtures / "scene.compressed.ply");
  struct Case {
    const char* fixture;
    const char* name;
    const brisa::Gaussians* want;
  };
  // Each name carries a misleading extension or none, so a reader chosen by name would reject the
  // bytes or misread them.
  const Case cases[] = {{"scene.spz", "renamed.ply", &spz},
                        {"scene.spz", "renamed", &spz},
                        {"scene.compressed.ply", "renamed.splat", &compressed},
                        {"scene.compressed.ply", "renamed.SOG", &compressed}};
  for (const Case& c : cases) {
    const brisa::Gaussians got = load(write(c.name, read_file(kFixtures / c.fixture)));
    ASSERT_EQ(got.size(), c.want->size()) << c.name;
    EXPECT_EQ(std::memcmp(got.data(), c.want->data(), got.size() * sizeof(brisa::Gaussian)), 0) << c.name;
  }
  // Without a signature the extension decides: .splat records, else PLY.
  const std::string records = read_file(kFixtures / "scene.splat");
  EXPECT_EQ(load(write("upper.SPLAT", records)).size(), 3600u);
  // rfind with position 0 matches at the start of the text alone, so this is a prefix test. The
  // raw records have no signature and .bin names no format, which leaves the PLY parser to refuse
  // them.
  EXPECT_EQ(qorm::load_gaussians(write("records.bin", records)).error().rfind("PLY parse error: ", 0), 0u);
}

TEST_F(SplatFormats, CameraMetadataIsReadFromPlyFilesOnly) {
  EXPECT_TRUE(qorm::read_scene_metadata(kFixtures / "scene.ply"));
  EXPECT_TRUE(qorm::read_scene_metadata(kFixtures / "scene.compressed.ply"));
  for (const char* name : {"scene.spz", "scene.sog", "scene.splat"}) {
    EXPECT_FALSE(qorm::read_scene_metadata(kFixtures / name)) << name;
    EXPECT_FALSE(qorm::is_ply_file(kFixtures / name)) << name;
  }
}

// A zip archive of the given members, in order.
std::string zip_of(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  // ZIP_TRUNCATE makes the archive start empty even if a file of that name exists, so no old
  // members remain in it.
  zip_t* zip = zip_open(qorm::path_to_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  for (const auto& [name, bytes] : members) {
    // The final argument 1 of zip_source_buffer gives the buffer to libzip, which releases it with
    // free(), so it has to come from malloc. A private copy is needed because libzip reads the
    // data as late as zip_close. Asking for at least one byte avoids a null result from malloc(0)
    // for an empty member.
    void* copy = std::malloc(std::max<std::size_t>(bytes.size(), 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(zip, copy, bytes.size(), 1);
    EXPECT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to disk at this point, so reading the file back has to come after it.
  EXPECT_EQ(zip_close(zip), 0);
  return read_file(path);
}

// Members are keyed by name, so an archive rebuilt from this map has them in alphabetical order,
// not in the order of the original file.
std::map<std::string, std::string> unzip(const fs::path& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* zip = zip_open(qorm::path_to_utf8(path).c_str(), ZIP_RDONLY, &error);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, i, 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    out[st.name] = std::move(bytes);
  }
  zip_close(zip);
  return out;
}

std::string webp_of(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  std::uint8_t* out = nullptr;
  // Lossless coding matters because the pixels are data: the mode.sog case depends on its alpha
  // value 7 arriving unchanged. The encoder allocates the output, so it is copied into a string
  // before WebPFree releases it.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

TEST_F(SplatFormats, MalformedFilesGiveClearErrorsNamingTheFormat) {
  const std::string spz = read_file(kFixtures / "scene.spz");
  const std::string compressed = read_file(kFixtures / "scene.compressed.ply");
  const auto sog = unzip(kFixtures / "scene.sog");
  ASSERT_TRUE(sog.count("meta.json"));
  const SpzSections sections = spz_sections(spz);

  // Overwrites bytes in place and keeps the length, so the offsets of later fields still hold. The
  // argument is taken by value, which leaves the shared fixture text intact for the next case.
  auto edited = [](std::string bytes, std::size_t at, std::string with) { return bytes.replace(at, with.size(), with); };
  // Changes the first match alone and may change the length. A text that isn't found is reported
  // as a failure, since the case would otherwise test an unaltered fixture.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // Rebuilds the archive with one member swapped and the rest unchanged, so the expected error can
  // come from that member alone.
  auto sog_with = [&](const std::string& name, const std::string& member, const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> members(sog.begin(), sog.end());
    for (auto& [n, b] : members) {
      if (n == member) b = bytes;
    }
    if (!sog.count(member)) members.emplace_back(member, bytes);
    return zip_of(dir_ / (name + ".zip"), members);
  };
  std::vector<std::pair<std::string, std::string>> no_meta;
  for (const auto& [n, b] : sog) {
    if (n != "meta.json") no_meta.emplace_back(n, b);
  }
  std::string big_count = sections.header;
  // The header promises 2^20 splats while just the first stream follows it. The gzip data itself
  // is intact, so the reader has to notice the shortage from the count. Setting byte 4 to 3 is
  // enough to change the version, because the field is little-endian and its upper bytes are zero.
  const std::uint32_t huge = 1u << 20;
  std::memcpy(big_count.data() + 8, &huge, 4);
  big_count[4] = 3;

  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // the whole text starts with it
  };
  // The numbers in the texts follow from the edits. Bytes 11 0e are little-endian 3601, and at 9
  // bytes a position that needs 32409 bytes against the 32400 stored. 3600 splats in chunks of 256
  // need 15 rows. The 120x31 image has 3720 pixels, enough for the splats, so it fails on its
  // shape alone. Strings with zero bytes are given an explicit length, as a plain literal would
  // end at the first zero.
  const Case cases[] = {
      {"short.spz", spz.substr(0, 20), "SPZ parse error: the file ends inside the 32-byte header"},
      {"version.spz", edited(spz, 4, std::string("\x05", 1)), "SPZ parse error: version 5 in a zstd (NGSP) file"},
      {"count.spz", edited(spz, 8, std::string("\x11\x0e", 2)), "SPZ parse error: stream 0 holds 32400 bytes, 32409 expected for 3601 splats"},
      {"degree.spz", edited(spz, 12, "\x07"), "SPZ parse error: SH degree 7 is out of range (0 to 4)"},
      {"toc.spz", edited(spz, 16, std::string("\xff\xff\x00\x00", 4)), "SPZ parse error: the table of contents at byte 65535 lies outside the file"},
      {"cut.spz", spz.substr(0, spz.size() - 100), "SPZ parse error: stream 5 ("},
      {"corrupt.spz", edited(spz, 128, std::string(4, '\0')), "SPZ parse error: stream 0 does not decompress: "},
      {"v1.spz", gzip(edited(sections.header, 4, std::string("\x01\0\0\0", 4))), "SPZ parse error: version 1 is not supported (2, 3 and 4 are)"},
      {"gzip_count.spz", gzip(big_count + sections.streams[0]), "SPZ parse error: the gzip stream holds fewer than the "},
      {"gzip_cut.spz", spz_legacy(sections, 3).substr(0, 900), "SPZ parse error: the gzip stream is truncated"},
      {"gzip_v4.spz", gzip(sections.header), "SPZ parse error: version 4 inside a gzip stream; version 4 files start with the magic NGSP"},
      {"gzip_magic.spz", gzip("XXXX" + sections.header.substr(4)), "SPZ parse error: the gzip stream does not start with the magic NGSP"},
      {"text.spz", "hello", "SPZ parse error: neither the magic NGSP nor a gzip stream"},
      {"ascii.compressed.ply", replaced(compressed, "binary_little_endian", "ascii"), "Compressed PLY parse error: the packed layout must be binary_little_endian, not ascii"},
      {"chunks.compressed.ply", replaced(compressed, "element chunk 15", "element chunk 14"), "Compressed PLY parse error: element vertex declares 3600 splats but element chunk has 14 rows, 15 needed"},
      {"colour.compressed.ply", replaced(compressed, "property uint packed_color", "property uint packed_colour"), "Compressed PLY parse error: vertex property packed_color not found"},
      {"uchar.compressed.ply", replaced(compressed, "property uint packed_scale", "property int packed_scale"), "Compressed PLY parse error: vertex property packed_scale must be uint"},
      {"sh.compressed.ply", replaced(compressed, "property uchar f_rest_44\n", ""), "Compressed PLY parse error: element sh has 44 properties"},
      {"order.compressed.ply", replaced(compressed, "element chunk 15", "element extra 0\nelement chunk 15"), "Compressed PLY parse error: elements must come in the order chunk, vertex, sh; found 'extra' first"},
      {"cut.compressed.ply", compressed.substr(0, compressed.size() - 1), "Compressed PLY parse error: the elements need 220680 bytes but only 220679 follow the header"},
      {"nometa.sog", zip_of(dir_ / "nometa.zip", no_meta), "SOG parse error: member meta.json not found in the archive"},
      {"json.sog", sog_with("json", "meta.json", "{\"version\": 2,"), "SOG parse error: meta.json is not a JSON object"},
      {"v1.sog", sog_with("v1", "meta.json", replaced(sog.at("meta.json"), "\"version\":2", "\"v\":2")), "SOG parse error: meta.json has no version"},
      {"v9.sog", sog_with("v9", "meta.json", replaced(sog.at("meta.json"), "\"version\":2", "\"version\":9")), "SOG parse error: meta.json version 9 is not supported (2 and 3 are)"},
      {"count.sog", sog_with("count", "meta.json", replaced(sog.at("meta.json"), "\"count\":3600", "\"count\":100000")), "SOG parse error: image means_l.webp has 3600 pixels for 100000 splats"},
      {"codebook.sog", sog_with("codebook", "meta.json", replaced(sog.at("meta.json"), "\"codebook\":[", "\"codebook\":[1,")), "SOG parse error: meta.json: scales.codebook must be an array of 256 numbers"},
      {"image.sog", sog_with("image", "scales.webp", "not an image"), "SOG parse error: image scales.webp is not a WebP image"},
      {"mode.sog", sog_with("mode", "quats.webp", webp_of(60, 60, 128, 128, 128, 7)), "SOG parse error: image quats.webp: pixel 0 has mode byte 7 (252 to 255 allowed)"},
      {"size.sog", sog_with("size", "scales.webp", webp_of(120, 31, 0, 0, 0, 255)), "SOG parse error: image scales.webp is 120x31, unlike means_l.webp (60x60)"},
      {"cut.sog", read_file(kFixtures / "scene.sog").substr(0, 5000), "SOG parse error: not a readable zip archive"},
      {"cut.splat", read_file(kFixtures / "scene.splat").substr(0, 32 * 7 + 5), "SPLAT parse error: the data ends 5 bytes into record 7; records are 32 bytes"},
  };
  for (const Case& c : cases) {
    auto result = qorm::load_gaussians(write(c.name, c.bytes));
    // Stops the test on an unexpected success, because the next line reads the error text, which
    // exists just for a failed result.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << c.name << ": " << result.error();
  }
}

TEST_F(SplatFormats, EveryCutOfEachFileFailsWithItsFormatsName) {
  struct Case {
    const char* file;
    const char* prefix;
  };
  const Case cases[] = {{"scene.compressed.ply", "Compressed PLY parse error: "},
                        {"scene.spz", "SPZ parse error: "},
                        {"scene.sog", "SOG parse error: "},
                        {"scene.splat", "SPLAT parse error: "}};
  for (const Case& c : cases) {
    const std::string bytes = read_file(kFixtures / c.file);
    ASSERT_GT(bytes.size(), 1000u) << c.file;
    // The original extension is kept at the end of the name: a cut inside the signature leaves the
    // extension as the sole hint of the format.
    const std::string name = std::string("cut_") + c.file;
    // The step is a little over 1/97 of the file, which gives at most 97 cuts whatever the file's
    // size. Cuts start at 1 because an empty .splat file is a valid scene.
    for (std::size_t cut = 1; cut < bytes.size(); cut += bytes.size() / 97 + 1) {
      if (std::string(c.file) == "scene.splat" && cut % 32 == 0) continue;  // whole records: a smaller scene
      if (std::string(c.file) == "scene.compressed.ply" && cut < 50) continue;  // the header's first line: a PLY
      auto result = qorm::load_gaussians(write(name, bytes.substr(0, cut)));
      ASSERT_FALSE(result) << c.file << " cut at " << cut;
      EXPECT_EQ(result.error().rfind(c.prefix, 0), 0u) << c.file << " cut at " << cut << ": " << result.error();
    }
  }
}

}  // namespace
