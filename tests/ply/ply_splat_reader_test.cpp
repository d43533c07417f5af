// The splat reader: decoding paths, record conversion, error texts, bad
// input and its log lines.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/ply_splat_reader.h"
#include "ply_fixture.h"

namespace {

using plytest::f32_bytes;
using plytest::header;
using plytest::parse;
using plytest::parse_error;
using qorm::tools::PlyWriteFormat;

// A stream that cannot tell its size and hands out a few bytes per read,
// like a pipe: exercises the reads that run out of data on their own.
class TrickleSource final : public brisa::ByteSource {
 public:
  // The default step of 7 is no multiple of 4 or 8, so values are regularly split between two
  // reads and the reader has to join them. The bytes are viewed, so they must outlive the source.
  explicit TrickleSource(std::string_view bytes, std::size_t step = 7) : inner_(bytes), step_(step) {}
  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override {
    // Shortens the request, not the data: what does not fit in this read comes with the next. The
    // step must not be 0, or a read would return 0 bytes before the end.
    return inner_.read(dst.first(std::min(dst.size(), step_)));
  }

 private:
  brisa::MemorySource inner_;
  std::size_t step_;
};

// Counterpart of plytest::parse for a stream without a known size. Tests run both, because checks
// against the size can act only in the other one.
qorm::Expected<brisa::Gaussians, brisa::ViewerError> parse_trickled(std::string_view bytes) {
  TrickleSource source(bytes);
  brisa::BufferedReader reader(source);
  return brisa::parse_splat_ply(reader);
}

TEST(PlySplatReader, EveryEncodingGivesTheRecordsGaussians) {
  const int count = 40;  // 40 x 248 bytes spans the 8192-byte buffer
  brisa::Gaussians expected;
  // The expected scene skips the file format altogether: the records are converted directly, so a
  // difference below comes from writing or decoding, not from to_gaussian.
  for (int i = 0; i < count; ++i) expected.push_back(brisa::to_gaussian(plytest::sample_record(i)));
  for (auto format : {PlyWriteFormat::BinaryLittleEndian, PlyWriteFormat::Shuffled, PlyWriteFormat::BinaryBigEndian,
                      PlyWriteFormat::Ascii}) {
    const std::string file = plytest::sample_file(format, count);
    for (bool trickle : {false, true}) {
      auto result = trickle ? parse_trickled(file) : parse(file);
      ASSERT_TRUE(result) << static_cast<int>(format) << ": " << result.error().message();
      // Bitwise equality is possible even for the ASCII file because the sample values are short
      // binary fractions.
      EXPECT_TRUE(plytest::same_bits(*result, expected)) << static_cast<int>(format) << " trickle " << trickle;
    }
  }
}

// Fields are given by their index in the record: 0 to 2 position, 6 to 8 base colour, 9 to 53
// higher-order coefficients, 54 opacity, 55 to 57 log scales, 58 to 61 the quaternion with w
// first.
TEST(PlySplatReader, ConvertsRecordToGaussian) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, float>> fields;  // other fields 0
    std::array<std::uint8_t, 4> color;
    std::array<float, 3> scale;
    std::array<float, 4> rotation;  // NaN: expect NaN
  };
  // A named float for the tables below; as a rotation it means that the result must be NaN.
  const float nan = NAN;
  // Colours are computed as 0.5 + 0.28209 dc, clamped, times 255, and truncated: dc 0 gives 127.5
  // and so 127, dc 1 gives 199.44 and so 199. Opacity 0 passes the logistic as 0.5 and also ends
  // at 127. An all-zero quaternion has length 0, and dividing by it gives NaN in all four
  // components. A quaternion of only z = -4 becomes -1 in component 2 of the x, y, z, w order.
  const Case cases[] = {
      {"all zero", {}, {127, 127, 127, 127}, {1, 1, 1}, {nan, nan, nan, nan}},
      {"dc clamps high and low, opacity 0 is 127",
       {{6, 10.0f}, {7, -10.0f}, {58, 1.0f}},
       {255, 0, 127, 127}, {1, 1, 1}, {0, 0, 0, 1}},
      {"quaternion normalised and reordered w,x,y,z -> x,y,z,w",
       {{58, 0.0f}, {59, 0.0f}, {60, 0.0f}, {61, -4.0f}},
       {127, 127, 127, 127}, {1, 1, 1}, {0, 0, -1, 0}},
      {"scales exponentiated, opacity through the logistic",
       {{55, std::log(2.0f)}, {56, 0.0f}, {57, std::log(0.5f)}, {54, 100.0f}, {58, 2.0f}},
       {127, 127, 127, 255}, {2, 1, 0.5f}, {0, 0, 0, 1}},
      {"NaN colour and opacity give 0", {{8, nan}, {54, nan}, {58, 1.0f}}, {127, 127, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}},
      {"dc +1 and -1 truncate 199.44 and 55.56",
       {{6, 1.0f}, {7, -1.0f}, {58, 1.0f}},
       {199, 55, 127, 127}, {1, 1, 1}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    brisa::PlySplatRecord r;
    for (auto [field, value] : c.fields) r.values[field] = value;
    const brisa::Gaussian g = brisa::to_gaussian(r);
    EXPECT_EQ(g.color, c.color) << c.what;
    // The tolerance allows for rounding, since exp(log(2)) need not be exactly 2. Colours are
    // bytes and compared exactly.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.scale[i], c.scale[i], 1e-6f) << c.what;
    for (int i = 0; i < 4; ++i) {
      // NaN is unequal to itself, so an expected NaN needs its own check.
      if (std::isnan(c.rotation[i])) EXPECT_TRUE(std::isnan(g.rotation[i])) << c.what;
      else EXPECT_FLOAT_EQ(g.rotation[i], c.rotation[i]) << c.what;
    }
  }
}

TEST(PlySplatReader, PlacesPositionAndHigherOrderCoefficients) {
  // All fields of a sample record differ, so a coefficient taken from a wrong index cannot pass by
  // chance.
  const brisa::PlySplatRecord r = plytest::sample_record(3);
  const brisa::Gaussian g = brisa::to_gaussian(r);
  EXPECT_EQ(g.position, (std::array{r.values[0], r.values[1], r.values[2]}));
  for (int k = 0; k < 15; ++k) {
    // The record holds one channel after the other, the Gaussian one coefficient after the other:
    // sh[k][c] comes from field 9 + 15 c + k. Coefficient 2 of channel 1 is field 26.
    EXPECT_EQ(g.sh[k][0], r.values[9 + k]) << k;
    EXPECT_EQ(g.sh[k][1], r.values[9 + 15 + k]) << k;
    EXPECT_EQ(g.sh[k][2], r.values[9 + 30 + k]) << k;
  }
}

TEST(PlySplatReader, PositionOnlyFileTakesDefaults) {
  const std::string file =
      header({"format binary_little_endian 1.0", "element vertex 2", "property float x", "property float y",
              "property float z"}) +
      f32_bytes({1, 2, 3, -4, 5.5f, 6});
  auto result = parse(file);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(result->size(), 2u);
  // The second vertex is checked because it also depends on the step between vertices, here 12
  // bytes.
  EXPECT_EQ((*result)[1].position, (std::array<float, 3>{-4, 5.5f, 6}));
  for (const auto& g : *result) {
    // Absent properties stay 0 in the record and then pass the normal conversion, which gives a
    // middle grey, scale exp(0) = 1 and, from the zero quaternion, NaN.
    EXPECT_EQ(g.color, (std::array<std::uint8_t, 4>{127, 127, 127, 127}));
    EXPECT_EQ(g.scale, (std::array<float, 3>{1, 1, 1}));
    EXPECT_TRUE(std::isnan(g.rotation[0]) && std::isnan(g.rotation[3]));
  }
}

TEST(PlySplatReader, ConvertsOtherNumericTypesInBothByteOrders) {
  struct Case {
    const char* type;
    std::string little;  // the value's bytes, little-endian
    float expected;
  };
  // The same bytes appear as a signed and an unsigned type, which tells the two apart: fe is -2 or
  // 254, and 8000 hexadecimal is -32768 or 32768. Values containing zero bytes give their length,
  // because a plain literal would end at the first one. The last double is 0.1, which has to be
  // rounded to the nearest float.
  const Case cases[] = {
      {"char", "\xfe", -2.0f},
      {"uint8", "\xfe", 254.0f},
      {"short", std::string("\x00\x80", 2), -32768.0f},
      {"ushort", std::string("\x00\x80", 2), 32768.0f},
      {"int32", "\xff\xff\xff\xff", -1.0f},
      {"uint", std::string("\x00\x00\x00\x80", 4), 2147483648.0f},
      {"double", std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8), 1.5f},
      {"float64", std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8), 0.1f},
  };
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      const std::string prop = std::string("property ") + c.type + " y";
      std::string value = c.little;
      // Reversing the bytes of a single value turns it into its big-endian form.
      if (big) std::reverse(value.begin(), value.end());
      // The tested value sits between two floats: if its size were taken wrongly, z would no
      // longer read as 9.
      const std::string file =
          header({big ? "format binary_big_endian 1.0" : "format binary_little_endian 1.0", "element vertex 1",
                  "property float x", prop, "property float z"}) +
          f32_bytes({7}, big) + value + f32_bytes({9}, big);
      auto result = parse(file);
      ASSERT_TRUE(result) << c.type << ": " << result.error().message();
      EXPECT_EQ((*result)[0].position, (std::array<float, 3>{7, c.expected, 9})) << c.type << " big " << big;
    }
  }
}

TEST(PlySplatReader, AsciiTokenRules) {
  const std::string h = header({"format ascii 1.0", "element vertex 1", "property float x", "property float y",
                                "property float z"});
  struct Case {
    const char* line;
    std::array<float, 3> position;
  };
  // The last line is about range: 1e39 is above the largest float and becomes infinity, -1e-50 is
  // too small and becomes negative zero, and 1e-40 is kept as a subnormal float instead of being
  // flushed to zero. A missing value is not an error, unlike a missing line.
  const Case cases[] = {
      {"1 2 3\n", {1, 2, 3}},
      {"1 2 3\r\n", {1, 2, 3}},
      {"1 2\n", {1, 2, 0}},               // missing values stay 0
      {"1 2 3 junk 4\n", {1, 2, 3}},      // surplus tokens ignored, whatever they hold
      {"-1.5e2 +.25 7.\n", {-150, 0.25f, 7}},
      {"1 2 3", {1, 2, 3}},               // last line without a line feed
      {"1e39 -1e-50 1e-40\n", {INFINITY, -0.0f, 1e-40f}},
  };
  for (const Case& c : cases) {
    auto result = parse(h + c.line);
    ASSERT_TRUE(result) << c.line << ": " << result.error().message();
    EXPECT_EQ((*result)[0].position, c.position) << c.line;
  }
  // Kept out of the table because NaN does not compare equal. The words are accepted in mixed case
  // and with a sign.
  auto words = parse(h + "inf -Infinity NaN\n");
  ASSERT_TRUE(words);
  EXPECT_EQ((*words)[0].position[0], INFINITY);
  EXPECT_EQ((*words)[0].position[1], -INFINITY);
  EXPECT_TRUE(std::isnan((*words)[0].position[2]));
}

TEST(PlySplatReader, FailureTexts) {
  // The fourth property, nx, does not affect the position, yet its token must still be a number.
  const std::string ascii_xyz = header({"format ascii 1.0", "element vertex 2", "property float x",
                                        "property float y", "property float z", "property float nx"});
  const std::string binary_xyz = header({"format binary_little_endian 1.0", "element vertex 2", "property float x",
                                         "property float y", "property float z"});
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  };
  // A single space separates ASCII values. Two spaces enclose an empty token, which is why y is
  // blamed, and with a tab the first token is "1\t2", so x is. Binary sizes are checked with
  // 64-bit arithmetic: 18446744073709551615 vertices of 16 bytes overflow and get their own
  // message, while 99999999999999 vertices of 4 bytes fit and merely exceed the data. Vertices
  // without properties take no bytes, so no amount of data could contradict their count; they are
  // refused outright.
  const Case cases[] = {
      {"no vertex element", header({"format ascii 1.0", "element face 0", "property float x"}),
       "vertex not found in PLY"},
      {"vertex element named Vertex", header({"format ascii 1.0", "element Vertex 0", "property float x"}),
       "vertex not found in PLY"},
      {"binary body ends inside a vertex", binary_xyz + f32_bytes({1, 2, 3, 4, 5}), "failed to fill whole buffer"},
      {"standard layout ends early", plytest::sample_file(PlyWriteFormat::BinaryLittleEndian, 3).substr(0, 1900),
       "failed to fill whole buffer"},
      {"ascii body one line short", ascii_xyz + "1 2 3 4\n", "the data ends after 1 of 2 vertices"},
      {"ascii token not a number", ascii_xyz + "1 2 3 abc\n1 2 3 4\n", "vertex property nx not found in PLY"},
      {"ascii double space", ascii_xyz + "1  2 3 4\n1 2 3 4\n", "vertex property y not found in PLY"},
      {"ascii tab does not separate", ascii_xyz + "1\t2 3 4\n1 2 3 4\n", "vertex property x not found in PLY"},
      {"ascii hexadecimal", ascii_xyz + "0x10 2 3 4\n1 2 3 4\n", "vertex property x not found in PLY"},
      {"ascii data not UTF-8", ascii_xyz + "1 2 3 4\n1 2 3 \xff\n", "stream did not contain valid UTF-8"},
      {"header not UTF-8", "ply\nformat ascii 1.0\ncomment \xc3\x28\nend_header\n", "stream did not contain valid UTF-8"},
      {"binary list property",
       header({"format binary_little_endian 1.0", "element vertex 1", "property float x",
               "property list uchar int idx"}) + f32_bytes({1}) + "\x01" + f32_bytes({0}),
       "Expected float property, found list property 'idx'"},
      {"count larger than the data", header({"format binary_big_endian 1.0", "element vertex 99999999999999",
                                             "property float x"}) + f32_bytes({1}),
       "failed to fill whole buffer"},
      {"element size beyond 64 bits", header({"format binary_little_endian 1.0", "element vertex 18446744073709551615",
                                              "property double x", "property double y"}),
       "vertex element data size overflows 64 bits: 18446744073709551615 vertices of 16 bytes"},
      {"vertices without properties", header({"format binary_little_endian 1.0", "element vertex 1000000000000"}),
       "vertex element declares 1000000000000 vertices but no properties"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.file), c.message) << c.what;
}

TEST(PlySplatReader, StreamOfUnknownSizeFailsWhereTheDataEnds) {
  // Without a size to check against, the reads themselves run out.
  const std::string huge = header({"format binary_little_endian 1.0", "element vertex 99999999999999",
                                   "property float x"}) + f32_bytes({1, 2});
  auto result = parse_trickled(huge);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "failed to fill whole buffer");
  const std::string ascii = header({"format ascii 1.0", "element vertex 99999999999999", "property float x"}) + "1\n";
  // The number of lines read so far goes into the message, next to the declared count.
  EXPECT_EQ(parse_trickled(ascii).error().message(), "the data ends after 1 of 99999999999999 vertices");
}

TEST(PlySplatReader, CutAtEveryLengthNeverSucceedsWithMissingVertices) {
  for (auto format : {PlyWriteFormat::BinaryLittleEndian, PlyWriteFormat::Shuffled, PlyWriteFormat::BinaryBigEndian,
                      PlyWriteFormat::Ascii}) {
    const std::string file = plytest::sample_file(format, 2);
    // 11 is the length of "end_header" with its line feed, so body is the offset of the first data
    // byte.
    const std::size_t body = file.find("end_header\n") + 11;
    // Runs from the empty file to one byte short of the whole, so each cut lacks something.
    for (std::size_t len = 0; len < file.size(); ++len) {
      const std::string_view cut(file.data(), len);
      for (bool trickle : {false, true}) {
        auto result = trickle ? parse_trickled(cut) : parse(cut);
        if (format == PlyWriteFormat::Ascii) {
          // A cut inside the last number may still read; never a short scene.
          if (result) {
            // The last line needs no line feed, and a number with fewer digits is still a number.
            // What must hold is that both vertices are there.
            EXPECT_EQ(result->size(), 2u) << len;
          }
        } else if (len < body) {
          // Inside the header the message depends on where the cut falls, so only the failure is
          // checked.
          EXPECT_FALSE(result) << len;
        } else {
          // From the first body byte on the header is complete, and the sole cause left is missing
          // vertex data. That includes len == body, where no data follows at all.
          ASSERT_FALSE(result) << len;
          EXPECT_EQ(result.error().message(), "failed to fill whole buffer") << len;
        }
      }
    }
  }
}

TEST(PlySplatReader, LeavesTheDataAfterTheVertexElementUnread) {
  for (auto format : {PlyWriteFormat::BinaryLittleEndian, PlyWriteFormat::Shuffled, PlyWriteFormat::Ascii}) {
    // The trailer stands for whatever follows the vertices, such as further elements, which a
    // caller may want to read from the same reader.
    const std::string file = plytest::sample_file(format, 3) + "TRAILER";
    brisa::MemorySource source(file);
    brisa::BufferedReader reader(source);
    ASSERT_TRUE(brisa::parse_splat_ply(reader));
    std::string rest(7, '\0');
    // read_exact returns an error or nothing, so nullopt means that all 7 bytes were there.
    EXPECT_EQ(reader.read_exact(std::as_writable_bytes(std::span(rest))), std::nullopt);
    EXPECT_EQ(rest, "TRAILER");
  }
}

TEST(PlySplatReader, LogsTheCountAndEachUnknownPropertyOncePerFile) {
  // The count and the warnings go to different log targets, so each needs its own capture, and
  // both must be attached before the first parse.
  plytest::LogCapture counts("brisa::gaussian");
  plytest::LogCapture unknown("brisa::buffer::gaussian");
  const std::string h = "format binary_little_endian 1.0";
  ASSERT_TRUE(parse(header({"format ascii 1.0", "element vertex 0", "property float x"})));
  // This file declares an unknown property but has no vertices, and it adds no warning to the
  // expected list. The two "red" lines there come from the two files that follow.
  ASSERT_TRUE(parse(header({"format ascii 1.0", "element vertex 0", "property float red"})));
  ASSERT_TRUE(parse(header({"format ascii 1.0", "element vertex 2", "property float red", "property float x"}) +
                    "1 2\n3 4\n"));
  // Many vertices, two unknown names, one of them declared twice.
  std::string body;
  // Four floats per vertex in the declared order red, x, filter_3D, red. A warning per vertex
  // instead of per file would give hundreds of lines.
  for (int i = 0; i < 500; ++i) body += f32_bytes({1, float(i), 2, 3});
  ASSERT_TRUE(parse(header({h, "element vertex 500", "property float red", "property float x",
                            "property float filter_3D", "property float red"}) + body));
  EXPECT_THAT(counts.lines(), testing::ElementsAre("info|Reading PLY format with 0 Gaussians",
                                                   "info|Reading PLY format with 0 Gaussians",
                                                   "info|Reading PLY format with 2 Gaussians",
                                                   "info|Reading PLY format with 500 Gaussians"));
  EXPECT_THAT(unknown.lines(), testing::ElementsAre("warning|Unknown property: red", "warning|Unknown property: red",
                                                    "warning|Unknown property: filter_3D"));
}

// A vertex element of x and the given number of higher-order coefficients
// per channel, written channel by channel, one vertex; coefficient k + 1 of
// channel ch holds 100 ch + k + 1.
std::string file_with_rest(int per_channel, bool ascii) {
  std::vector<std::string> lines{ascii ? "format ascii 1.0" : "format binary_little_endian 1.0", "element vertex 1",
                                 "property float x"};
  // The numbering runs through all channels: with 3 per channel, f_rest_0 to 2 belong to the
  // first, 3 to 5 to the second and 6 to 8 to the third.
  for (int k = 0; k < 3 * per_channel; ++k) lines.push_back("property float f_rest_" + std::to_string(k));
  std::string text = "ply\n";
  for (const auto& l : lines) text += l + "\n";
  text += "end_header\n";
  // The 7 is x. For 3 per channel the whole row is 7 1 2 3 101 102 103 201 202 203, so each value
  // tells its channel and coefficient.
  std::vector<float> values{7};
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < per_channel; ++k) values.push_back(float(100 * ch + k + 1));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (ascii) {
      // The values are whole numbers, so printing them as int loses nothing. Single spaces
      // separate them and the last is followed by the line feed that ends the vertex.
      text += std::to_string(int(values[i])) + (i + 1 < values.size() ? " " : "\n");
    } else {
      text.append(reinterpret_cast<const char*>(&values[i]), sizeof(float));
    }
  }
  return text;
}

TEST(PlySplatReader, ShDegreeFollowsTheNumberOfRestProperties) {
  // Degree d has (d + 1)^2 - 1 coefficients beyond the base colour, which gives 0, 3, 8 and 15 for
  // degrees 0 to 3.
  for (int per_channel : {0, 3, 8, 15}) {
    for (bool ascii : {false, true}) {
      SCOPED_TRACE(std::to_string(per_channel) + (ascii ? " ascii" : " binary"));
      auto result = parse(file_with_rest(per_channel, ascii));
      ASSERT_TRUE(result) << result.error().message();
      // Where a property belongs depends on how many there are: f_rest_8 is the last coefficient
      // of channel 2 in a file with 9 and the first of channel 1 in a file with 24. Coefficients
      // above the file's degree must read as 0.
      const brisa::Gaussian& g = (*result)[0];
      EXPECT_EQ(g.position[0], 7.0f);
      for (int k = 0; k < 15; ++k)
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_EQ(g.sh[k][ch], k < per_channel ? float(100 * ch + k + 1) : 0.0f) << "coefficient " << k + 1
                                                                                  << " channel " << ch;
    }
  }
}

TEST(PlySplatReader, RefusesRestPropertiesOfNoDegree) {
  struct Case {
    const char* what;
    std::vector<std::string> rest;  // the f_rest_* names declared
    std::string message;
  };
  // The names from f_rest_<from> up to but without f_rest_<to>, so names(0, 3) gives numbers 0, 1
  // and 2.
  auto names = [](int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k < to; ++k) out.push_back("f_rest_" + std::to_string(k));
    return out;
  };
  auto with = [](std::vector<std::string> v, std::string extra) {
    v.push_back(std::move(extra));
    return v;
  };
  // The last case has a permitted number of names, nine, but the ninth is f_rest_9 where degree 1
  // ends at f_rest_8. Checking the number alone would let it through.
  const Case cases[] = {
      {"3 properties", names(0, 3), "vertex element declares 3 f_rest properties; expected 0, 9, 24 or 45 (SH degree 0 to 3)"},
      {"10 properties", names(0, 10), "vertex element declares 10 f_rest properties; expected 0, 9, 24 or 45 (SH degree 0 to 3)"},
      {"46 properties", names(0, 46), "vertex element declares 46 f_rest properties; expected 0, 9, 24 or 45 (SH degree 0 to 3)"},
      {"9 properties with a gap", with(names(0, 8), "f_rest_9"), "vertex property f_rest_9 does not fit 9 f_rest properties"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> lines{"format binary_little_endian 1.0", "element vertex 1", "property float x"};
    std::vector<std::string> props;
    for (const auto& n : c.rest) props.push_back("property float " + n);
    // lines holds views into the strings of props, so props has to be filled completely first;
    // growing it could move the strings and leave the views dangling.
    for (const auto& p : props) lines.push_back(p);
    std::string text = "ply\n";
    for (auto l : lines) text += std::string(l) + "\n";
    // Four zero bytes for x and for each coefficient, so the body is complete and the refusal
    // cannot come from missing data.
    text += "end_header\n" + std::string((1 + c.rest.size()) * 4, '\0');
    EXPECT_EQ(parse_error(text), c.message) << c.what;
  }
  // Names that only look alike are unknown properties, not coefficients.
  auto result = parse(header({"format ascii 1.0", "element vertex 1", "property float f_rest_x",
                              "property float f_rest_", "property float x"}) + "1 2 3\n");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ((*result)[0].position[0], 3.0f);
}

TEST(PlySplatReader, RefusesCompressedScenes) {
  // The packed layout: per-chunk ranges, vertices of packed 32-bit words,
  // optional quantised coefficients.
  const std::string chunk = "element chunk 1";
  std::vector<std::string_view> lines{"format binary_little_endian 1.0", chunk, "property float min_x",
                                      "property float max_x", "element vertex 2", "property uint packed_position",
                                      "property uint packed_rotation", "property uint packed_scale",
                                      "property uint packed_color", "element sh 2", "property uchar f_rest_0"};
  std::string text = "ply\n";
  for (auto l : lines) text += std::string(l) + "\n";
  // 8 bytes for the chunk's two floats, 16 for each vertex of four 32-bit words, and one for each
  // of the two sh entries: a complete body, so only the layout can be the reason for the refusal.
  text += "end_header\n" + std::string(8 + 2 * 16 + 2, '\x11');
  EXPECT_EQ(parse_error(text), "the compressed PLY layout is read by the compressed PLY reader");
  // "packed_" names without a "chunk" element are plain properties.
  EXPECT_EQ(parse_error(header({"format ascii 1.0", "element vertex 1", "property float packed_position",
                                "property float x"}) + "1 2\n"),
            "<ok>");
}

TEST(PlySplatReader, PassesOverFixedSizeElementsBeforeTheVertices) {
  // 2 entries of 13 bytes (float, uchar, double) before the vertices; a
  // list element with no entries takes no bytes.
  const std::vector<std::string_view> before{"element camera_note 2", "property float a", "property uchar b",
                                             "property double c", "element face 0",
                                             "property list uchar int vertex_indices"};
  for (auto format : {PlyWriteFormat::BinaryLittleEndian, PlyWriteFormat::Shuffled, PlyWriteFormat::BinaryBigEndian}) {
    SCOPED_TRACE(static_cast<int>(format));
    // The writer produces no such elements, so the file is built by cutting a plain one open in
    // two places: the new element lines go before "element vertex" and their data in front of the
    // vertex data.
    const std::string plain = plytest::sample_file(format, 3);
    const std::size_t element = plain.find("element vertex");
    std::string file = plain.substr(0, element);
    for (auto l : before) file += std::string(l) + "\n";
    const std::size_t body = plain.find("end_header\n") + 11;
    // The 26 filler bytes are 2 entries of 4 + 1 + 8 bytes. The fill is not zero, so a skip of the
    // wrong length would change the vertices.
    file += plain.substr(element, body - element) + std::string(26, '\x5a') + plain.substr(body);
    auto expected = parse(plain);
    auto got = parse(file);
    // Without a known size the skipped bytes have to be passed in many small reads.
    auto trickled = parse_trickled(file);
    ASSERT_TRUE(expected && got && trickled) << (got ? "" : got.error().message());
    EXPECT_TRUE(plytest::same_bits(*got, *expected));
    EXPECT_TRUE(plytest::same_bits(*trickled, *expected));
    // Cut inside the skipped bytes: the data ends, known size or not.
    const std::string cut = file.substr(0, file.find("end_header\n") + 11 + 20);
    EXPECT_EQ(parse_error(cut), "failed to fill whole buffer");
    EXPECT_EQ(parse_trickled(cut).error().message(), "failed to fill whole buffer");
  }
}

TEST(PlySplatReader, RefusesElementsBeforeTheVerticesWithoutAFixedSize) {
  // ASCII values vary in length, so the size of an element in bytes does not follow from its
  // header.
  EXPECT_EQ(parse_error(header({"format ascii 1.0", "element note 1", "property float a", "element vertex 1",
                                "property float x"}) + "5\n1\n"),
            "element 'note' comes before vertex and cannot be skipped in an ASCII file");
  // The face element has one entry here. With no entries, as in the test above, the same kind of
  // list takes no bytes and is passed over.
  EXPECT_EQ(parse_error(header({"format binary_little_endian 1.0", "element face 1", "property float a",
                                "property list uchar int idx", "element vertex 1", "property float x"}) +
                        f32_bytes({1}) + "\x01" + f32_bytes({2, 3})),
            "element 'face' comes before vertex and cannot be skipped: list property 'idx' has no fixed size");
}

TEST(PlySplatReader, SetPropertyStoresByExactName) {
  plytest::LogCapture unknown("brisa::buffer::gaussian");
  brisa::PlySplatRecord r;
  // The coefficients start at field 9, so f_rest_44, the last one, lands in field 9 + 44 = 53.
  brisa::set_property(r, "f_rest_44", 3.0f);
  brisa::set_property(r, "rot_0", 4.0f);
  // Names are matched with their case, so "X" is not x: it is reported and its value is dropped.
  brisa::set_property(r, "X", 5.0f);
  EXPECT_EQ(r.values[53], 3.0f);
  EXPECT_EQ(r.values[58], 4.0f);
  // Of 62 fields two were set, which leaves 60 zeros and shows that the 5 was not stored anywhere.
  EXPECT_EQ(std::count(r.values.begin(), r.values.end(), 0.0f), 60);
  EXPECT_THAT(unknown.lines(), testing::ElementsAre("warning|Unknown property: X"));
}

}  // namespace
