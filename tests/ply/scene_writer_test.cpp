// The PLY, compressed PLY and SPLAT encoders: every shared fixture written
// as PLY reads back value for value, the packed formats within their
// quantisation, the .splat record pinned byte by byte, and pieces, progress,
// cancels and sink errors as the encoders promise them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/ply_header.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_writer.h"
#include "brisa/scene/write_pieces.h"
#include "ply_fixture.h"

namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(QORM_TEST_DATA_DIR) / "formats";

// A failed load is recorded as a test failure and gives an empty scene, so callers need their own
// check that there is something to compare.
brisa::Gaussians load(const fs::path& path) {
  auto result = qorm::load_gaussians(path);
  EXPECT_TRUE(result) << path << ": " << result.error();
  return result ? std::move(*result) : brisa::Gaussians{};
}

using Writer = qorm::Expected<std::monostate, std::string> (*)(const brisa::Gaussians&, const brisa::SceneWriteOptions&,
                                                                 brisa::ByteSink&);

// Runs one encoder into memory and returns its output as a string. A failing encoder is recorded
// as a test failure, and whatever it had written by then is still returned.
std::string written(Writer writer, const brisa::Gaussians& gaussians, brisa::SceneWriteOptions options) {
  brisa::MemorySink sink;
  const auto result = writer(gaussians, options, sink);
  EXPECT_TRUE(result) << result.error();
  // Built from pointer and length because the formats are binary and may contain zero bytes. The
  // string is a copy, so it outlives the local sink.
  return {reinterpret_cast<const char*>(sink.bytes().data()), sink.bytes().size()};
}

// The extension stands for the file name the reader would otherwise see. Plain and compressed PLY
// are both passed as ".ply", so the reader has to tell them apart by their content.
brisa::Gaussians read_back(const std::string& bytes, std::string_view extension) {
  brisa::MemorySource source(bytes);
  auto result = brisa::read_splat_scene(source, extension);
  EXPECT_TRUE(result) << (result ? "" : result.error().error.message());
  return result ? std::move(*result) : brisa::Gaussians{};
}

// Counts the harmonics properties the header declares, which shows what the encoder chose to store
// without decoding a single vertex.
int rest_properties(const std::string& ply) {
  brisa::MemorySource source(ply);
  brisa::BufferedReader reader(source);
  const auto header = brisa::read_ply_header(reader);
  EXPECT_TRUE(header);
  const auto& properties = header->find("vertex")->properties;
  return static_cast<int>(std::count_if(properties.begin(), properties.end(),
                                        [](const brisa::PlyProperty& p) { return p.name.starts_with("f_rest_"); }));
}

TEST(SceneWriter, EveryFixtureWrittenAsPlyReadsBackValueForValue) {
  struct Case {
    const char* file;
    int sh_degree;      // what the fixture carries (8-bit SH never decodes to 0)
    bool exact_scale;   // false: scales not read as exp of a float, which the
                        // nearest logarithm can miss by an ulp of the scale
  };
  const Case cases[] = {{"scene.ply", 1, true},  {"scene-sh0.ply", 0, true}, {"scene.compressed.ply", 3, true},
                        {"scene.spz", 1, true},  {"scene.sog", 0, true},     {"scene.splat", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const brisa::Gaussians want = load(kFixtures / c.file);
    // An empty scene, as load() returns after a failure, would let the loop below pass without
    // comparing anything.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(brisa::scene_sh_degree(want), c.sh_degree);
    const std::string ply = written(brisa::write_ply, want, {.sh_degree = c.sh_degree});
    // A degree d has (d + 1)² - 1 coefficients beyond the constant one, for each of three colours:
    // degree 0 gives 0 properties, degree 1 gives 9 and degree 3 gives 45.
    EXPECT_EQ(rest_properties(ply), 3 * ((c.sh_degree + 1) * (c.sh_degree + 1) - 1));
    brisa::Gaussians got = read_back(ply, ".ply");
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (!c.exact_scale) {
        for (int a = 0; a < 3; ++a) {
          // The tolerance is relative, 3e-7 of the scale, which is between two and five steps of a
          // float.
          ASSERT_NEAR(got[i].scale[a], want[i].scale[a], want[i].scale[a] * 3e-7f) << "splat " << i;
        }
        // The scale has been checked with its tolerance, so it is copied over to let the bit
        // comparison cover the remaining fields.
        got[i].scale = want[i].scale;
      }
      ASSERT_TRUE(plytest::same_bits(got[i], want[i])) << "splat " << i;
    }
  }
}

// Every colour and alpha byte, and scales that are exponentials of floats
// (as every PLY source's are) from 4.5e-5 to 18, come back unchanged.
TEST(SceneWriter, PlyGivesBackEveryByteAndEveryExponentialScale) {
  brisa::Gaussians scene;
  for (int b = 0; b < 4096; ++b) {
    brisa::Gaussian g{};
    g.rotation = {0, 0, 0, 1};
    // Steps evenly from -10 to about 3.1 over the 4096 splats. The factors below give the other
    // two axes different exponents, the third with the opposite sign.
    const float x = -10.0f + static_cast<float>(b) * 0.0032f;
    g.scale = {std::exp(x), std::exp(x * 0.3f), std::exp(-x * 0.29f)};
    // Each channel meets all 256 values in its own order: cycling, cycling downwards, held for 16
    // splats, and in steps of 7, which is odd and so reaches every byte. Splat 300 gets 44, 211,
    // 18 and 52.
    g.color = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(255 - b % 256), static_cast<std::uint8_t>(b / 16),
               static_cast<std::uint8_t>(b * 7)};
    scene.push_back(g);
  }
  const brisa::Gaussians got = read_back(written(brisa::write_ply, scene, {}), ".ply");
  ASSERT_EQ(got.size(), scene.size());
  for (std::size_t i = 0; i < scene.size(); ++i) {
    EXPECT_EQ(got[i].color, scene[i].color) << "splat " << i;
    EXPECT_EQ(got[i].scale, scene[i].scale) << "splat " << i;
  }
}

TEST(SceneWriter, PackedFormatsGiveBackTheSceneWithinTheirQuantisation) {
  struct Limits {
    float position, log_scale, rotation, sh;  // largest differences; rotation as 1 - |dot|
    int colour, alpha;
  };
  struct Case {
    const char* name;
    Writer writer;
    const char* extension;
    bool keeps_sh;
    Limits limit;
  };
  // The compressed limits are half a step of 11 bits over a chunk's extent
  // (the fixture's chunks span under 2 units in position and in log scale),
  // of 10 bits over [-1/sqrt 2, 1/sqrt 2] per rotation component, and of 8
  // SH bits over [-4, 4]. SPLAT stores floats, bytes, and w x y z as q*128+128.
  const Case cases[] = {
      {"compressed PLY", brisa::write_compressed_ply, ".ply", true, {1e-3f, 1e-3f, 2e-6f, 8.0f / 256 / 2 + 1e-6f, 0, 0}},
      {"SPLAT", brisa::write_splat, ".splat", false, {0, 0, 1e-4f, 0, 0, 0}},
  };
  const brisa::Gaussians want = load(kFixtures / "scene.ply");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const brisa::Gaussians got = read_back(written(c.writer, want, {.sh_degree = 3}), c.extension);
    ASSERT_EQ(got.size(), want.size());
    // Collects the worst difference of each kind over the scene, so a miss is reported once per
    // kind and not once per splat.
    Limits e{};
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto &a = want[i], &b = got[i];
      float dot = 0;
      for (int k = 0; k < 4; ++k) dot += a.rotation[k] * b.rotation[k];
      // A quaternion and its negative are the same rotation, so the sign of the dot product is
      // ignored; equal rotations give 0.
      e.rotation = std::max(e.rotation, 1 - std::fabs(dot));
      for (int k = 0; k < 3; ++k) {
        e.position = std::max(e.position, std::fabs(a.position[k] - b.position[k]));
        // A difference of logarithms measures relative error, so small and large splats are held
        // to the same limit.
        e.log_scale = std::max(e.log_scale, std::fabs(std::log(a.scale[k]) - std::log(b.scale[k])));
        e.colour = std::max(e.colour, std::abs(a.color[k] - b.color[k]));
      }
      e.alpha = std::max(e.alpha, std::abs(a.color[3] - b.color[3]));
      for (int k = 0; k < 15; ++k) {
        for (int ch = 0; ch < 3; ++ch) {
          // A format without harmonics must read back as zeros, not merely as something close to
          // the source.
          e.sh = std::max(e.sh, std::fabs((c.keeps_sh ? a.sh[k][ch] : 0.0f) - b.sh[k][ch]));
        }
      }
    }
    EXPECT_LE(e.position, c.limit.position);
    EXPECT_LE(e.log_scale, c.limit.log_scale);
    EXPECT_LE(e.rotation, c.limit.rotation);
    EXPECT_LE(e.sh, c.limit.sh);
    EXPECT_LE(e.colour, c.limit.colour);
    EXPECT_LE(e.alpha, c.limit.alpha);
  }
}

TEST(SceneWriter, CompressedPlyWritesTheSHBandsAskedFor) {
  const brisa::Gaussians scene = load(kFixtures / "scene.ply");
  for (int degree = 0; degree <= 3; ++degree) {
    SCOPED_TRACE(degree);
    const brisa::Gaussians got =
        read_back(written(brisa::write_compressed_ply, scene, {.sh_degree = degree}), ".ply");
    ASSERT_EQ(got.size(), scene.size());
    // The fixture itself only uses degree 1, yet degrees 2 and 3 are expected back when asked for:
    // the stored 8-bit values never decode to exactly 0, so every band written counts as in use.
    EXPECT_EQ(brisa::scene_sh_degree(got), degree);
  }
}

TEST(SceneWriter, SplatRecordIsPositionScaleColourAndRotationBytes) {
  brisa::Gaussian g{};
  g.position = {1.0f, -2.0f, 0.5f};
  g.scale = {0.25f, 2.0f, 4.0f};
  g.color = {10, 20, 30, 40};
  g.rotation = {0.0f, 0.0f, -1.0f, 0.0f};  // x y z w: 180 degrees about z
  const std::string bytes = written(brisa::write_splat, {g}, {});
  // Six floats take 24 bytes; four colour bytes and four rotation bytes bring the record to 32.
  std::string want = plytest::f32_bytes({1.0f, -2.0f, 0.5f, 0.25f, 2.0f, 4.0f});
  want += std::string("\x0a\x14\x1e\x28", 4);
  // With q * 128 + 128, a 0 becomes 128 = 0x80 and the -1 of z becomes 0. The source holds w last
  // but the record puts it first. The length is given because the final byte is zero.
  want += std::string("\x80\x80\x80\x00", 4);  // w x y z
  EXPECT_EQ(bytes, want);
}

TEST(SceneWriter, ShDegreeIsTheHighestBandInUse) {
  struct Case {
    int entry;  // the one non-zero SH entry, -1 for none
    int degree;
  };
  // Entries 0 to 2 are band 1, 3 to 7 band 2 and 8 to 14 band 3. The cases take both ends of each
  // band, where an off-by-one would show.
  const Case cases[] = {{-1, 0}, {0, 1}, {2, 1}, {3, 2}, {7, 2}, {8, 3}, {14, 3}};
  for (const Case& c : cases) {
    brisa::Gaussians scene(3, brisa::Gaussian{});
    // The value sits in the middle splat, in the last channel and below zero, so a search that
    // stops at the first splat, skips a channel or looks only for positive values would miss it.
    if (c.entry >= 0) scene[1].sh[c.entry][2] = -0.5f;
    EXPECT_EQ(brisa::scene_sh_degree(scene), c.degree) << "entry " << c.entry;
  }
}

TEST(SceneWriter, OutputFormatFollowsTheNameInAnyCase) {
  using F = brisa::SplatFormat;
  struct Case {
    const char* name;
    std::optional<F> format;
  };
  // The longer ending has to win over plain .ply, and only the end of the name counts: neither a
  // folder called dir.ply nor a .ply in the middle may decide the format.
  const Case cases[] = {{"a.ply", F::Ply},          {"a.PLY", F::Ply},        {"a.compressed.ply", F::CompressedPly},
                        {"dir.ply/a.Compressed.Ply", F::CompressedPly},   {"a.spz", F::Spz},
                        {"a.SOG", F::Sog},          {"a.splat", F::Splat},    {"a.compressed", std::nullopt},
                        {"a.ply.txt", std::nullopt}, {"plyfile", std::nullopt}, {"a", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(brisa::splat_format_for_output(c.name), c.format) << c.name;
}

// Hands every piece on, and cancels `progress` after the first.
class CancellingSink final : public brisa::ByteSink {
 public:
  explicit CancellingSink(brisa::WriteProgress& progress) : progress_(progress) {}
  qorm::Expected<std::monostate, std::string> write(std::span<const std::byte> bytes) override {
    ++pieces;
    largest = std::max(largest, bytes.size());
    // The cancel comes after the piece is accepted and the write reports success, so stopping is
    // left entirely to the encoder.
    progress_.cancel();
    return std::monostate{};
  }
  using ByteSink::write;
  int pieces = 0;
  std::size_t largest = 0;

 private:
  brisa::WriteProgress& progress_;
};

// Fails on the very first write, with a text that the encoders must pass on without adding to it.
class FailingSink final : public brisa::ByteSink {
 public:
  qorm::Expected<std::monostate, std::string> write(std::span<const std::byte>) override {
    return qorm::unexpected(std::string("No space left on device (os error 28)"));
  }
  using ByteSink::write;
};

struct EncoderCase {
  const char* name;
  Writer writer;
};
const EncoderCase kEncoders[] = {
    {"PLY", brisa::write_ply}, {"compressed PLY", brisa::write_compressed_ply}, {"SPLAT", brisa::write_splat}};

// Enough splats for several pieces in every format.
brisa::Gaussians large_scene() {
  brisa::Gaussian g{};
  g.rotation = {0, 0, 0, 1};
  // A default splat has zero scale, whose logarithm is infinite; 1 gives the encoders ordinary
  // values.
  g.scale = {1, 1, 1};
  brisa::Gaussians scene(100'000, g);
  // Floats hold whole numbers exactly up to 2^24, so all 100,000 positions are distinct.
  for (std::size_t i = 0; i < scene.size(); ++i) scene[i].position = {static_cast<float>(i), 0, 0};
  return scene;
}

TEST(SceneWriter, WritesInPiecesCountsSplatsAndStopsAtACancel) {
  const brisa::Gaussians scene = large_scene();
  for (const EncoderCase& c : kEncoders) {
    SCOPED_TRACE(c.name);
    brisa::WriteProgress progress;
    brisa::MemorySink all;
    // The uncancelled run comes first: it shows that the progress ends at the full count, and its
    // output gives the size the cancelled run is measured against.
    ASSERT_TRUE(c.writer(scene, {.sh_degree = 0, .progress = &progress}, all));
    EXPECT_EQ(progress.total(), scene.size());
    EXPECT_EQ(progress.done(), scene.size());

    brisa::WriteProgress cancelled;
    CancellingSink sink(cancelled);
    const auto result = c.writer(scene, {.sh_degree = 0, .progress = &cancelled}, sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), brisa::kCancelledText);
    // Exactly one write means the cancel was noticed before a second piece went out.
    EXPECT_EQ(sink.pieces, 1);
    // A piece as large as the whole output would mean that nothing was split, and a cancel could
    // then never take effect midway.
    EXPECT_LT(sink.largest, all.bytes().size());
    EXPECT_LT(cancelled.done(), scene.size());
  }
}

TEST(SceneWriter, SinkErrorsComeBackUnchanged) {
  for (const EncoderCase& c : kEncoders) {
    FailingSink sink;
    const auto result = c.writer(large_scene(), {}, sink);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "No space left on device (os error 28)") << c.name;
  }
}

}  // namespace
