// The SPZ and SOG encoders: the shared scenes written and read back by the
// program's own readers within each format's quantisation, the header and
// archive layout against the formats' descriptions, the SH bands kept or
// dropped, empty and one-splat scenes, cancels and the texts of what a
// format cannot hold.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webp/decode.h>
#include <zip.h>
#include <zlib.h>

#include "brisa/scene/byte_source.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_scene_reader.h"
#include "ply_fixture.h"

namespace {

namespace fs = std::filesystem;
using brisa::Gaussian;
using brisa::Gaussians;
using brisa::SceneWriteOptions;
using brisa::SplatFormat;
const fs::path kFixtures = fs::path(QORM_TEST_DATA_DIR) / "formats";

using Writer = qorm::Expected<std::monostate, std::string> (*)(const Gaussians&, const SceneWriteOptions&, brisa::ByteSink&);

// A file that can't be opened gives an empty string and no failure here; the callers' later checks
// on the content catch it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The result is an empty scene when reading fails, so a caller should check the size before
// comparing, or its loops would pass over nothing. For scene.compressed.ply the extension passed
// on is just ".ply", and the reader tells the packed layout by its content.
Gaussians read_fixture(const std::string& name) {
  const std::string bytes = read_file(kFixtures / name);
  brisa::MemorySource source(bytes);
  auto result = brisa::read_splat_scene(source, fs::path(name).extension().string());
  EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().error.message());
  return result ? std::move(*result) : Gaussians{};
}

// Runs one encoder into memory and returns a copy of what the sink received. A failed write is
// reported, but the function still returns the bytes so far, and the reader then fails on them as
// well.
std::string write_with(Writer writer, const Gaussians& gaussians, int sh_degree) {
  brisa::MemorySink sink;
  SceneWriteOptions options;
  options.sh_degree = sh_degree;
  auto written = writer(gaussians, options, sink);
  EXPECT_TRUE(written) << (written ? "" : written.error());
  return {reinterpret_cast<const char*>(sink.bytes().data()), sink.bytes().size()};
}

// Reads `bytes` back with the program's reader, as a file named *`extension`.
Gaussians read_back(const std::string& bytes, const char* extension) {
  brisa::MemorySource source(bytes);
  auto result = brisa::read_splat_scene(source, extension);
  EXPECT_TRUE(result) << (result ? "" : result.error().error.message());
  return result ? std::move(*result) : Gaussians{};
}

using Errors = plytest::SceneErrors;
using plytest::largest_errors;

void expect_within(const Errors& e, const Errors& limit) {
  EXPECT_LE(e.position, limit.position);
  EXPECT_LE(e.log_scale, limit.log_scale);
  EXPECT_LE(e.rotation, limit.rotation);
  EXPECT_LE(e.sh, limit.sh);
  EXPECT_LE(e.colour, limit.colour);
  EXPECT_LE(e.alpha, limit.alpha);
}

// Splat i of a small varied scene: positions within a few units, every
// rotation octant, scales over several octaves, SH within +-0.8 (inside
// the range every SPZ step holds).
Gaussian sample_splat(std::size_t i) {
  // The values depend on the index alone and not on a random generator, so a failure repeats
  // exactly and sample_scene(n) is a prefix of any longer sample scene.
  const float t = static_cast<float>(i);
  Gaussian g{};
  g.position = {std::sin(t * 0.37f) * 3.0f, std::cos(t * 0.11f) * 2.0f - 0.5f, 4.0f + std::sin(t * 0.05f)};
  std::array<float, 4> q = {std::sin(t), std::cos(t * 1.3f), std::sin(t * 0.7f + 1.0f), std::cos(t * 0.3f + 0.5f)};
  // The formats store unit quaternions and drop or rescale a component, so an unnormalised input
  // would come back changed for reasons other than quantisation.
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (int k = 0; k < 4; ++k) g.rotation[k] = q[k] / norm;
  // The first axis runs from e^-5 to just under e^-1, the second from e^-4 to e^-2, and the third
  // is constant, so the log-scale coding meets both wide and zero spread.
  g.scale = {std::exp(-5.0f + std::fmod(t * 0.3f, 4.0f)), std::exp(-3.0f + std::sin(t)), 0.01f};
  // The casts wrap modulo 256, which is intended: splat 40 has red 280 - 256 = 24, and splat 100
  // has green 255 - 300 + 256 = 211. Opacity and colour thus cover the byte range without a table.
  g.color = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i * 3), 128,
             static_cast<std::uint8_t>(i * 13 + 1)};
  for (int k = 0; k < 15; ++k) {
    for (int c = 0; c < 3; ++c) g.sh[k][c] = 0.8f * std::sin(t * 0.01f * static_cast<float>(k + 1) + static_cast<float>(c));
  }
  return g;
}

Gaussians sample_scene(std::size_t n) {
  Gaussians out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(sample_splat(i));
  return out;
}

struct Format {
  const char* name;
  Writer writer;
  const char* extension;
  Errors limit;  // with SH degree 3
};

// Limits: half a step of each field. SPZ: positions in 12 fractional bits,
// log scales in 1/16, rotations 9 bits of magnitude, a colour byte through
// the 0.15 colour scale, SH band 1 in steps of 1/16 and the rest in 1/8.
// SOG: 16-bit positions in log space, log scales and SH through fitted
// 256-entry codebooks, rotations 8 bits; colours exactly.
const Format kFormats[] = {
    {"SPZ", brisa::write_spz, ".spz", {0.5f / 4096 + 1e-6f, 1.0f / 32 + 1e-5f, 1e-5f, 1.0f / 16 + 1e-6f, 1, 1}},
    {"SOG", brisa::write_sog, ".sog", {2e-4f, 0.02f, 1e-4f, 0.01f, 0, 1}},
};

TEST(SpzSogWriter, SharedScenesReadBackWithinTheFormatsQuantisation) {
  for (const Format& f : kFormats) {
    for (const char* fixture : {"scene.ply", "scene-sh0.ply", "scene.spz", "scene.sog", "scene.compressed.ply", "scene.splat"}) {
      SCOPED_TRACE(std::string(f.name) + " from " + fixture);
      const Gaussians want = read_fixture(fixture);
      // The fixed count guards against a fixture that failed to load, since an empty scene would
      // meet the limits below trivially.
      ASSERT_EQ(want.size(), 3600u);
      const Gaussians got = read_back(write_with(f.writer, want, 3), f.extension);
      ASSERT_EQ(got.size(), want.size());
      expect_within(largest_errors(want, got), f.limit);
    }
  }
}

TEST(SpzSogWriter, InlineScenesReadBackWithTheBandsAskedFor) {
  struct Case {
    std::size_t splats;
    int degree;
  };
  const Case cases[] = {{0, 0}, {0, 3}, {1, 0}, {1, 3}, {300, 0}, {300, 1}, {300, 2}, {300, 3}};
  for (const Format& f : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + std::to_string(c.splats) + " splats, degree " + std::to_string(c.degree));
      const Gaussians want = sample_scene(c.splats);
      const Gaussians got = read_back(write_with(f.writer, want, c.degree), f.extension);
      ASSERT_EQ(got.size(), want.size());
      // Bands up to degree d hold (d + 1)² - 1 coefficients without the constant one, which is
      // stored as the colour: degree 2 gives 9 - 1 = 8. The error measure is limited to these,
      // because the input still has values in the bands that were dropped.
      const int kept = std::array{0, 3, 8, 15}[c.degree];
      expect_within(largest_errors(want, got, kept), f.limit);
      for (const Gaussian& g : got) {  // the bands above the degree are dropped
        // Dropped bands must be exactly zero, not merely small. At degree 3 `kept` is 15 and the
        // loop has nothing to check.
        for (int k = kept; k < 15; ++k) EXPECT_EQ(g.sh[k], (std::array<float, 3>{0, 0, 0}));
      }
    }
  }
}

std::string gunzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper, so the trailer's checksum is verified too.
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[65536];
  int status = Z_OK;
  // inflate returns Z_OK while there is more to do. Truncated input ends the loop as well, with
  // Z_BUF_ERROR once no progress is possible, and the check after the loop then fails instead of
  // the loop running on.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Copying with memcpy allows any offset, aligned or not. The value is read in the machine's byte
// order, so the little-endian fields come out right on little-endian hosts. The caller makes sure
// that the field lies within the data.
template <class T>
T field(const std::string& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

TEST(SpzSogWriter, SpzHeaderHoldsEachFieldOfVersionThree) {
  struct Case {
    std::size_t splats;
    int degree;
    float reach;  // the farthest coordinate
    int fractional_bits;
  };
  // 12 fractional bits unless the scene reaches beyond 2^11.
  const Case cases[] = {{0, 0, 0, 12}, {5, 1, 2047, 12}, {5, 2, 3000, 11}, {5, 3, 500000, 4}};
  // A coordinate is a signed 24-bit number, so b fractional bits reach 2^(23 - b). Twelve bits
  // reach 2048, which still holds 2047; 3000 needs eleven, with a reach of 4096; 500000 needs
  // four, with a reach of 524288, as five would stop at 262144.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reach);
    Gaussians scene = sample_scene(c.splats);
    // The far coordinate is negative, so an encoder that looked at the largest value and not the
    // largest magnitude would pick too many fractional bits.
    if (!scene.empty()) scene[0].position[1] = -c.reach;
    const std::string data = gunzip(write_with(brisa::write_spz, scene, c.degree));
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(data.substr(0, 4), "NGSP");
    EXPECT_EQ(field<std::uint32_t>(data, 4), 3u);
    EXPECT_EQ(field<std::uint32_t>(data, 8), c.splats);
    EXPECT_EQ(data[12], c.degree);
    EXPECT_EQ(data[13], c.fractional_bits);
    EXPECT_EQ(data[14], 0) << "flags";
    EXPECT_EQ(data[15], 0) << "reserved";
    // Positions 9, alpha 1, colour 3, scales 3, rotation 4, SH 3 per coefficient.
    EXPECT_EQ(data.size(), 16 + c.splats * (20 + 3 * std::array{0, 3, 8, 15}[c.degree]));
    if (!scene.empty()) {
      const Gaussians got = read_back(write_with(brisa::write_spz, scene, c.degree), ".spz");
      ASSERT_EQ(got.size(), scene.size());
      // ldexp(0.5, -b) is half a step of the chosen precision: with four fractional bits a step is
      // 1/16 and the tolerance 1/32.
      EXPECT_NEAR(got[0].position[1], -c.reach, std::ldexp(0.5, -c.fractional_bits));
    }
  }
}

TEST(SpzSogWriter, SpzQuantisesShToFiveBitsInBandOneAndFourAbove) {
  const Gaussians scene = sample_scene(50);
  const std::string data = gunzip(write_with(brisa::write_spz, scene, 3));
  // SH is the last section, after the 16-byte header and 20 bytes a splat for the other fields: 16
  // + 50 * 20 = 1016. Each splat then has 45 bytes, three channels for each coefficient in turn.
  const std::size_t sh = 16 + scene.size() * 20;
  for (std::size_t i = 0; i < scene.size(); ++i) {
    for (int k = 0; k < 15; ++k) {
      for (int c = 0; c < 3; ++c) {
        const auto byte = static_cast<std::uint8_t>(data[sh + i * 45 + 3 * k + c]);
        // Five kept bits leave the low three zero, so the byte is a multiple of 8; four kept bits
        // make it a multiple of 16. The unsigned cast above keeps the remainder from going
        // negative for bytes over 127.
        EXPECT_EQ(byte % (k < 3 ? 8 : 16), 0) << "splat " << i << " coefficient " << k;
      }
    }
  }
}

// Opens the archive straight from memory. The 0 passed as the third argument leaves `bytes` with
// the caller, so it has to outlive the archive handle. The compression method of each member is
// reported as well when `methods` is given.
std::map<std::string, std::string> unzip(const std::string& bytes, std::map<std::string, int>* methods = nullptr) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  std::map<std::string, std::string> out;
  EXPECT_NE(zip, nullptr);
  if (!zip) {
    // A successful open takes over the source, but after a failed one it still belongs to this
    // function and has to be released here.
    zip_source_free(source);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, data.data(), st.size);
    zip_fclose(file);
    out[st.name] = std::move(data);
    if (methods) (*methods)[st.name] = st.comp_method;
  }
  // Closes the archive without trying to write anything and releases the source along with it.
  zip_discard(zip);
  return out;
}

std::set<std::string> keys(const nlohmann::json& object) {
  std::set<std::string> out;
  for (const auto& [key, value] : object.items()) out.insert(key);
  return out;
}

TEST(SpzSogWriter, SogArchiveHoldsTheMembersAndMetaKeysOfItsLayout) {
  std::map<std::string, int> fixture_methods;
  // The fixture archive serves as the model: the written metadata must have its keys and file
  // names, so the test needs no second copy of that layout.
  const auto fixture = unzip(read_file(kFixtures / "scene.sog"), &fixture_methods);
  const nlohmann::json fixture_meta = nlohmann::json::parse(fixture.at("meta.json"));
  const std::set<std::string> images = {"means_l.webp", "means_u.webp", "scales.webp", "quats.webp", "sh0.webp"};
  const std::set<std::string> palette = {"shN_centroids.webp", "shN_labels.webp"};

  for (const int degree : {0, 2}) {
    SCOPED_TRACE(degree);
    const Gaussians scene = sample_scene(1000);
    std::map<std::string, int> methods;
    const auto members = unzip(write_with(brisa::write_sog, scene, degree), &methods);
    std::set<std::string> names, want = images;
    for (const auto& [name, bytes] : members) names.insert(name);
    want.insert("meta.json");
    if (degree > 0) want.insert(palette.begin(), palette.end());
    EXPECT_EQ(names, want);
    for (const auto& [name, method] : methods) EXPECT_EQ(method, fixture_methods.at("meta.json")) << name;  // stored

    const nlohmann::json meta = nlohmann::json::parse(members.at("meta.json"));
    // The fixture was made without SH and has no shN entry, so the key is added to the expectation
    // for the degree that writes a palette.
    std::set<std::string> top = keys(fixture_meta);
    if (degree > 0) top.insert("shN");
    EXPECT_EQ(keys(meta), top);
    EXPECT_EQ(meta["version"], 2);
    EXPECT_EQ(meta["count"], 1000);
    for (const char* property : {"means", "scales", "quats", "sh0"}) {
      EXPECT_EQ(keys(meta[property]), keys(fixture_meta[property])) << property;
      EXPECT_EQ(meta[property]["files"], fixture_meta[property]["files"]) << property;
    }
    if (degree > 0) {
      EXPECT_EQ(keys(meta["shN"]), (std::set<std::string>{"count", "bands", "codebook", "files"}));
      EXPECT_EQ(meta["shN"]["bands"], degree);
      EXPECT_EQ(meta["shN"]["count"], 1000) << "one palette entry per splat while they fit";
      EXPECT_EQ(meta["shN"]["files"], (nlohmann::json{"shN_centroids.webp", "shN_labels.webp"}));
    }
    for (const auto& [name, bytes] : members) {  // every image lossless WebP
      if (name == "meta.json") continue;
      WebPBitstreamFeatures features;
      ASSERT_EQ(WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features), VP8_STATUS_OK) << name;
      // Format 2 is libwebp's code for lossless. The pixels hold indices and quantised numbers,
      // and a lossy image would change them.
      EXPECT_EQ(features.format, 2) << name;
      // The other images hold one pixel or more for each splat. The centroid image is sized by the
      // palette instead, so the splat count says nothing about it.
      if (name != "shN_centroids.webp") {
        EXPECT_GE(features.width * features.height, 1000) << name;
      }
    }
  }
}

TEST(SpzSogWriter, SogPaletteOfALargeSceneStaysWithinSixteenBitLabels) {
  // 500 SH vectors, each shared by many splats with a little noise: a
  // palette of at most 65536 entries keeps every one apart.
  Gaussians scene = sample_scene(70000);
  for (std::size_t i = 0; i < scene.size(); ++i) {
    // 7919 shares no factor with 500, so any 500 consecutive splats fall into 500 different
    // groups, 140 splats to a group over the scene. Neighbours are far apart: splats 0, 1 and 2 go
    // to groups 0, 419 and 338.
    const std::size_t group = (i * 7919) % 500;
    for (int k = 0; k < 15; ++k) {
      for (int c = 0; c < 3; ++c) {
        // The first term depends on the group alone. The small second term differs between splats,
        // so the vectors in a group are close but not identical, and merging exact duplicates
        // would not be enough to fit 70000 of them into the palette.
        scene[i].sh[k][c] = 0.8f * std::sin(static_cast<float>(group * 45 + 3 * k + c) * 0.618f) +
                            1e-3f * std::sin(static_cast<float>(i));
      }
    }
  }
  const std::string bytes = write_with(brisa::write_sog, scene, 3);
  const auto members = unzip(bytes);
  const nlohmann::json meta = nlohmann::json::parse(members.at("meta.json"));
  EXPECT_LE(meta["shN"]["count"].get<int>(), 65536);
  // Fewer entries than groups would mean that two distinct vectors had been merged.
  EXPECT_GE(meta["shN"]["count"].get<int>(), 500);
  const Gaussians got = read_back(bytes, ".sog");
  ASSERT_EQ(got.size(), scene.size());
  // Index 1 is the SOG entry of kFormats, so the order of that table matters here. The SH limit is
  // doubled from 0.01 because splats now share palette entries; the other fields keep theirs.
  Errors limit = kFormats[1].limit;
  limit.sh = 0.02f;
  expect_within(largest_errors(scene, got), limit);
}

// A sink that fails, or cancels a progress on its first write.
class TestSink final : public brisa::ByteSink {
 public:
  // The argument selects the behaviour: with none the sink fails each write, and with a progress
  // it cancels that progress and accepts the bytes. The pointer is borrowed and has to outlive the
  // sink.
  explicit TestSink(brisa::WriteProgress* cancel_on_write = nullptr) : cancel_(cancel_on_write) {}
  qorm::Expected<std::monostate, std::string> write(std::span<const std::byte> bytes) override {
    ++writes;
    written += bytes.size();
    if (!cancel_) return qorm::unexpected(std::string("No space left on device"));
    cancel_->cancel();
    // The write reports success even though it has just cancelled, so a writer that stops must
    // have looked at the progress itself and not reacted to a sink error.
    return std::monostate{};
  }
  using ByteSink::write;
  int writes = 0;
  std::size_t written = 0;

 private:
  brisa::WriteProgress* cancel_;
};

TEST(SpzSogWriter, CancelStopsTheWriteWithTheCancelText) {
  const Gaussians scene = sample_scene(40000);  // more than one piece of each writer
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    {  // cancelled before the start: nothing written
      brisa::WriteProgress progress;
      progress.cancel();
      brisa::MemorySink sink;
      auto written = f.writer(scene, SceneWriteOptions{3, &progress}, sink);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), brisa::kCancelledText);
      EXPECT_TRUE(sink.bytes().empty());
    }
    {  // a finished write counts every piece of every splat
      brisa::WriteProgress progress;
      brisa::MemorySink sink;
      ASSERT_TRUE(f.writer(scene, SceneWriteOptions{3, &progress}, sink));
      EXPECT_GT(progress.total(), 0u);
      // Each stage counts the whole scene once, so the total is a multiple of the splat count, and
      // a stage that skipped its last partial piece would leave done short of it.
      EXPECT_EQ(progress.total() % scene.size(), 0u);
      EXPECT_EQ(progress.done(), progress.total());
    }
  }
  // SPZ streams its output: a cancel during the write stops it at the next
  // piece.
  brisa::WriteProgress progress;
  TestSink sink(&progress);
  auto written = brisa::write_spz(scene, SceneWriteOptions{3, &progress}, sink);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), brisa::kCancelledText);
  // The early stop shows in the counts: a writer that noticed the cancel after its last piece
  // would have reached the total.
  EXPECT_LT(progress.done(), progress.total());
}

TEST(SpzSogWriter, WhatTheFormatCannotHoldFailsWithAClearText) {
  Gaussians far = sample_scene(3);
  // One million lies beyond 524288 = 2^23 / 2^4, the reach of a 24-bit coordinate with four
  // fractional bits.
  far[2].position[0] = 1e6f;
  Gaussians nan = sample_scene(3);
  nan[1].position[2] = NAN;
  struct Case {
    Writer writer;
    const Gaussians* scene;
    const char* text;
  };
  const Case cases[] = {
      {brisa::write_spz, &far, "SPZ holds positions within 524288 of the origin; the scene reaches 1e+06"},
      {brisa::write_spz, &nan, "SPZ cannot hold splat 1: its position is not a finite number"},
      {brisa::write_sog, &nan, "SOG cannot hold splat 1: its position is not a finite number"},
  };
  for (const Case& c : cases) {
    brisa::MemorySink sink;
    auto written = c.writer(*c.scene, SceneWriteOptions{0, nullptr}, sink);
    ASSERT_FALSE(written);
    // The whole text is compared, including the zero-based index of the bad splat, since users see
    // this message as it stands.
    EXPECT_EQ(written.error(), c.text);
  }
  // SOG's logarithmic positions hold far splats.
  const Gaussians got = read_back(write_with(brisa::write_sog, far, 0), ".sog");
  ASSERT_EQ(got.size(), 3u);
  // The tolerance is relative, 300 units at one million, because equal steps in log space grow
  // with the distance from the origin.
  EXPECT_NEAR(got[2].position[0], 1e6f, 1e6f * 3e-4f);
}

TEST(SpzSogWriter, TheSinksErrorIsTheWritersError) {
  for (const Format& f : kFormats) {
    TestSink sink;
    auto written = f.writer(sample_scene(10), SceneWriteOptions{1, nullptr}, sink);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No space left on device") << f.name;
    // One attempted write shows that the writer gives up at the first failure and neither retries
    // nor sends further pieces to a full disk.
    EXPECT_EQ(sink.writes, 1) << f.name;
  }
}

}  // namespace

