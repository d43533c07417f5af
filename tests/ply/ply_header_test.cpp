// The PLY header parser: accepted forms and the exact messages of rejected
// headers.
#include <gtest/gtest.h>

#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/ply_header.h"
#include "brisa/scene/byte_source.h"

namespace {

// Parses a header held in memory and drops the reader afterwards; a test that needs to know where
// the body starts builds its own source and reader.
qorm::Expected<brisa::PlyHeader, std::string> read_header(std::string_view text) {
  brisa::MemorySource source(text);
  brisa::BufferedReader reader(source);
  return brisa::read_ply_header(reader);
}

// The alternatives the parser lists when the first word of a line is none of its keywords. The
// messages name them in this order, so a new keyword changes each expectation built from this
// text.
constexpr const char* kAnyLine =
    "one of 'ply', 'format', 'comment', 'obj_info', 'element', 'property', 'end_header'";

TEST(PlyHeader, RejectedHeadersAndTheirMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"PLY\nformat ascii 1.0\nend_header\n",
       std::string("Line 1: Expected magic number 'ply'.\n\tString: 'PLY\n'\n\tError: at column 1: expected ") +
           kAnyLine + ", found 'PLY'"},
      {"", std::string("Line 1: Expected magic number 'ply'.\n\tString: ''\n\tError: at column 1: expected ") +
               kAnyLine + ", found end of line"},
      {"format ascii 1.0\n",
       "Line 1: Invalid line encountered. Expected type: 'magic number', found type: 'format'\n"
       "\tString: 'format ascii 1.0\n'"},
      {"obj_info first\n",
       "Line 1: Invalid line encountered. Expected type: 'magic number', found type: 'obj_info'\n"
       "\tString: 'obj_info first\n'"},
      {"ply\nformat ascii 1.0\nply\nend_header\n", "Line 3: Unexpected 'ply' found.\n\tString: 'ply\n'"},
      {"ply\nformat ascii 1.0\nproperty list uchar int idx\n",
       "Line 3: Property 'list uchar int idx' found without preceding element.\n"
       "\tString: 'property list uchar int idx\n'"},
      {"ply\nformat binary_little_endian 1.0\nformat ascii 1.0\n",
       "Line 3: Found contradicting format definition:\n\tEncoding: ascii, Version: 1.0\nprevious definition:\n"
       "\tEncoding: binary_little_endian, Version: 1.0\n\tString: 'format ascii 1.0\n'"},
      {"ply\nformat ascii 1.0\n\nend_header\n",
       std::string("Line 3: Couldn't parse line.\n\tString: '\n'\n\tError: at column 1: expected ") + kAnyLine +
           ", found end of line"},
      {"ply\nformat ascii 1.0\nelement vertex 1\n",
       std::string("Line 4: Couldn't parse line.\n\tString: ''\n\tError: at column 1: expected ") + kAnyLine +
           ", found end of line"},
      {"ply\nformat ascii 1.0\nelement 1vertex 3\n",
       "Line 3: Couldn't parse line.\n\tString: 'element 1vertex 3\n'\n\tError: at column 9: expected an element "
       "name, found '1vertex'"},
      {"ply\nformat ascii 1.0\nelement vertex 18446744073709551616\n",
       "Line 3: Couldn't parse line.\n\tString: 'element vertex 18446744073709551616\n'\n\tError: at column 16: "
       "expected a count in decimal digits that fits 64 bits, found '18446744073709551616'"},
      {"ply\nformat ascii 1\n",
       "Line 2: Couldn't parse line.\n\tString: 'format ascii 1\n'\n\tError: at column 14: expected a version such "
       "as 1.0, found '1'"},
      {"ply\nformat ascii 1.0\nelement v 1\nproperty float\n",
       "Line 4: Couldn't parse line.\n\tString: 'property float\n'\n\tError: at column 15: expected a property "
       "name, found end of line"},
      {"ply\nformat ascii 1.0\nend_header now\n",
       "Line 3: Couldn't parse line.\n\tString: 'end_header now\n'\n\tError: at column 12: expected end of line, "
       "found 'now'"},
      {"ply\ncomment no format\nend_header\n", "No format line found."},
      {"ply\nformat ascii 1.0\r\r\n",
       "Line 2: Couldn't parse line.\n\tString: 'format ascii 1.0\r\r\n'\n\tError: at column 14: expected a "
       "version such as 1.0, found '1.0\r'"},
  };
  for (const Case& c : cases) {
    auto result = read_header(c.text);
    // ASSERT, because error() may be read only when the parse failed; the text names the header
    // that was accepted.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.message);
  }
}

// A minified JSON file renamed .ply has one line of many kilobytes: the
// message quotes at most 200 bytes of a line or token (cut between UTF-8
// sequences) and marks the cut with an ellipsis.
TEST(PlyHeader, LongLinesAndTokensAreQuotedOnlyInPart) {
  // 8008 bytes without white space, so the line and its first token are the same text and both
  // quotes are cut at 200 bytes.
  const std::string json = "{\"a\":\"" + std::string(8000, 'x') + "\"}";
  auto first = read_header(json + "\n");
  ASSERT_FALSE(first);
  // The line feed is missing from the quoted line here because it lies beyond the cut.
  EXPECT_EQ(first.error(), "Line 1: Expected magic number 'ply'.\n\tString: '" + json.substr(0, 200) +
                               "\u2026'\n\tError: at column 1: expected " + kAnyLine + ", found '" +
                               json.substr(0, 200) + "\u2026'");
  // 199 ASCII bytes, then three-byte sequences: the cut falls before the
  // sequence that would straddle byte 200.
  std::string token = std::string(199, 'y');
  // Each character takes three bytes, so the token has 199 + 60 = 259 bytes. The first of them
  // covers bytes 200 to 202, and keeping 200 bytes would split it.
  for (int i = 0; i < 20; ++i) token += "\u4e2d";
  auto later = read_header("ply\nformat ascii 1.0\nelement vertex " + token + "\n");
  ASSERT_FALSE(later);
  // Only the token's quote is checked by content. The line's quote starts with "element vertex ",
  // 15 bytes, and so reaches its limit while still among the y's.
  EXPECT_NE(later.error().find("found '" + std::string(199, 'y') + "\u2026'"), std::string::npos) << later.error();
  // Two quotes of at most 200 bytes each plus the fixed wording stay under this bound; an uncut
  // quote of a long line would not.
  EXPECT_LT(later.error().size(), 700u);
  // A line of 200 bytes with its line feed is quoted whole.
  const std::string line = std::string(199, 'z') + "\n";
  // 199 letters and the line feed make exactly 200 bytes: the limit itself is still quoted in
  // full, without an ellipsis.
  auto whole = read_header("ply\nformat ascii 1.0\n" + line);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), "Line 3: Couldn't parse line.\n\tString: '" + line + "'\n\tError: at column 1: expected " +
                               kAnyLine + ", found '" + std::string(199, 'z') + "'");
}

TEST(PlyHeader, AcceptsTheGrammarsForms) {
  // Mixes what the grammar lets vary: LF and CR LF line ends, tabs and repeated or trailing
  // spaces, an empty comment, type names with and without a bit width, and names with a hyphen,
  // digits or a leading underscore.
  const std::string text =
      "ply\r\n"
      "format\tbinary_big_endian  1.0 \r\n"
      "comment anything at all: é\n"
      "comment\n"
      "obj_info made by hand\n"
      "format binary_big_endian 1.0\n"  // the same format again is fine
      "element vertex 3\n"
      "property float32 x\n"
      "property list uint8 int32 vertex_indices\n"
      "element face-set_2 0\n"
      "property double _w\n"
      "end_header\r\n"
      "BODY";
  // The reader is built here instead of through read_header because its position after the header
  // is checked at the end.
  brisa::MemorySource source(text);
  brisa::BufferedReader reader(source);
  auto header = brisa::read_ply_header(reader);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->encoding, brisa::PlyEncoding::BinaryBigEndian);
  ASSERT_EQ(header->elements.size(), 2u);
  const auto* vertex = header->find("vertex");
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(vertex->count, 3u);
  ASSERT_EQ(vertex->properties.size(), 2u);
  EXPECT_EQ(vertex->properties[0].type, brisa::PlyScalar::Float32);
  // For a list, list_count holds the type of the length prefix and type that of the entries.
  EXPECT_EQ(vertex->properties[1].list_count, brisa::PlyScalar::UInt8);
  EXPECT_EQ(vertex->properties[1].type, brisa::PlyScalar::Int32);
  EXPECT_EQ(header->find("face-set_2")->properties[0].type, brisa::PlyScalar::Float64);
  // Element names are matched with their case.
  EXPECT_EQ(header->find("Vertex"), nullptr);
  // The four bytes of "BODY". A parser that read on past the header's last line would take the
  // first values of the body with it.
  EXPECT_EQ(reader.buffered().size(), 4u);  // the body starts right after end_header's line feed
}

TEST(PlyHeader, RedeclaredElementKeepsItsPlaceAndTakesTheNewContents) {
  // The second vertex element replaces the first instead of adding to it: count 2 rather than 5 or
  // 7, and property b without a. Its position before face stays, which matters because the order
  // of the elements is the order of their data in the body.
  auto header = read_header(
      "ply\nformat ascii 1.0\nelement vertex 5\nproperty float a\nelement face 1\nelement vertex 2\n"
      "property float b\nend_header\n");
  ASSERT_TRUE(header) << header.error();
  ASSERT_EQ(header->elements.size(), 2u);
  EXPECT_EQ(header->elements[0].name, "vertex");
  EXPECT_EQ(header->elements[0].count, 2u);
  ASSERT_EQ(header->elements[0].properties.size(), 1u);
  EXPECT_EQ(header->elements[0].properties[0].name, "b");
}

}  // namespace
