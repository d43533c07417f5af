// The UTF-8 utility: one character decoded, whole strings checked and
// repaired, cuts at a byte limit, white space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8_text.h"

namespace qorm {
namespace {

TEST(DecodeUtf8, OneCharacterOrTheMaximalIllFormedSubpart) {
  struct Case {
    std::string bytes;
    bool valid;
    char32_t code_point;
    std::size_t length;
  } const cases[] = {
      {"A", true, U'A', 1},
      {std::string("\0", 1), true, 0, 1},
      {"\x7F", true, 0x7F, 1},
      {"\xC2\x80", true, 0x80, 2},              // smallest 2-byte
      {"\xC3\xA9x", true, 0xE9, 2},             // é, followed by more text
      {"\xDF\xBF", true, 0x7FF, 2},
      {"\xE0\xA0\x80", true, 0x800, 3},         // smallest 3-byte
      {"\xE4\xB8\xAD", true, 0x4E2D, 3},        // 中
      {"\xED\x9F\xBF", true, 0xD7FF, 3},        // just below the surrogates
      {"\xEE\x80\x80", true, 0xE000, 3},        // just above them
      {"\xEF\xBF\xBD", true, 0xFFFD, 3},
      {"\xF0\x90\x80\x80", true, 0x10000, 4},   // smallest 4-byte
      {"\xF0\x9F\x98\x80", true, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},  // the last code point
      {"\x80", false, 0, 1},                    // stray continuation
      {"\xBF\x80", false, 0, 1},
      {"\xC0\xAF", false, 0, 1},                // overlong 2-byte ('/')
      {"\xC1\xBF", false, 0, 1},
      {"\xE0\x80\xAF", false, 0, 1},            // overlong 3-byte
      {"\xE0\x9F\xBF", false, 0, 1},
      {"\xF0\x8F\xBF\xBF", false, 0, 1},        // overlong 4-byte
      {"\xED\xA0\x80", false, 0, 1},            // surrogate U+D800
      {"\xED\xBF\xBF", false, 0, 1},            // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false, 0, 1},        // U+110000
      {"\xF5\x80\x80\x80", false, 0, 1},        // no lead byte above F4
      {"\xFF", false, 0, 1},
      {"\xC3", false, 0, 1},                    // cut short by the end
      {"\xE4\xB8", false, 0, 2},
      {"\xF0\x9F\x98", false, 0, 3},
      {"\xE4\xB8" "A", false, 0, 2},            // cut short by other text
      {"\xF0\x9F" "\xC3\xA9", false, 0, 2},
  };
  for (const Case& c : cases) {
    const Utf8Char got = decode_utf8(c.bytes);
    EXPECT_EQ(got.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.code_point, c.code_point) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes.substr(0, c.length)), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(IsValidUtf8, WholeStrings) {
  struct Case {
    std::string bytes;
    bool valid;
  } const cases[] = {
      {"", true},
      {"plain", true},
      {"na\xC3\xAFve \xE4\xB8\xAD \xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), true},
      {"ok\xC3", false},           // cut at the end
      {"\x80ok", false},
      {"a\xED\xA0\x80z", false},   // surrogate inside
      {"\xE4\xB8\xAD\xE4\xB8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // two CJK characters
      {"\xF0\x9F\x97\x91", "\xF0\x9F\x97\x91"},                  // U+1F5D1
      {"a\x80" "b", "a" + r + "b"},                               // stray continuation
      {"\xC0\xAF", r + r},                                        // overlong lead
      {"\xE0\x80\x80", r + r + r},                                // overlong 3-byte form
      {"\xED\xA0\x80", r + r + r},                                // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                        // above U+10FFFF
      {"\xE4\xB8" "A", r + "A"},                                  // cut short by ASCII
      {"x\xF0\x9F\x97", "x" + r},                                 // cut short by the end
      {"\xFF\xFE", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Utf8Cut, HeadAndTailStopBetweenCharacters) {
  const std::string text = "ab\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a b 中 😀 z: 10 bytes
  struct Case {
    std::size_t limit;
    std::string head, tail;
  } const cases[] = {
      {100, text, text},
      {10, text, text},
      {9, "ab\xE4\xB8\xAD\xF0\x9F\x98\x80", "b\xE4\xB8\xAD\xF0\x9F\x98\x80z"},
      {8, "ab\xE4\xB8\xAD", "\xE4\xB8\xAD\xF0\x9F\x98\x80z"},
      {6, "ab\xE4\xB8\xAD", "\xF0\x9F\x98\x80z"},
      {5, "ab\xE4\xB8\xAD", "\xF0\x9F\x98\x80z"},
      {4, "ab", "z"},
      {3, "ab", "z"},
      {2, "ab", "z"},
      {1, "a", "z"},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_head(text, c.limit), c.head) << c.limit;
    EXPECT_EQ(utf8_tail(text, c.limit), c.tail) << c.limit;
  }
}

TEST(WhiteSpace, TheUnicodeWhiteSpaceSet) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x1FFF, 0x200B, 0x2027,
                     0x202A, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimAndSplit) {
  struct Case {
    std::string in, trimmed;
    std::vector<std::string> parts;
  } const cases[] = {
      {"", "", {}},
      {" \t\r\n", "", {}},
      {"element vertex 3\n", "element vertex 3", {"element", "vertex", "3"}},
      {"\u3000\u00A0名字\u2003 x\u2028", "名字\u2003 x", {"名字", "x"}},
      {"a\u200Bb", "a\u200Bb", {"a\u200Bb"}},  // zero width space is not white
      {"\xFF  a", "\xFF  a", {"\xFF", "a"}},   // ill-formed bytes are text
      {"  \xE3\x80", "\xE3\x80", {"\xE3\x80"}},
      {"\xC0\xA0 x", "\xC0\xA0 x", {"\xC0\xA0", "x"}},  // an overlong space is not a space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.trimmed) << testing::PrintToString(c.in);
    const auto parts = split_white_space(c.in);
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), c.parts) << testing::PrintToString(c.in);
  }
}

TEST(EscapeControlBytes, EachControlByteAsHexAndTheRestUnchanged) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"\r\x1b[31m\x7f", "\\x0d\\x1b[31m\\x7f"},
      {"\xE5\x90\x8D \xff", "\xE5\x90\x8D \xff"},  // characters and ill-formed bytes pass
  };
  for (const auto& c : cases) EXPECT_EQ(escape_control_bytes(c.in), c.out);
}

TEST(ShortenForDisplay, CutsBetweenCharactersWithAnEllipsis) {
  EXPECT_EQ(shorten_for_display("short", 5), "short");
  EXPECT_EQ(shorten_for_display("longer", 4), "long\u2026");
  EXPECT_EQ(shorten_for_display("ab\u540d", 4), "ab\u2026");  // the 3-byte character does not fit
  EXPECT_EQ(shorten_for_display(std::string(20000, 'n'), 60), std::string(60, 'n') + "\u2026");
}

}  // namespace
}  // namespace qorm
