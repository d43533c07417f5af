// UTF-8 text: one character decoded, whole strings checked or repaired,
// strings cut at a byte limit between characters, and Unicode white space.
// The only place in the program that knows UTF-8's byte patterns; every
// reader, panel and tool that looks inside text goes through it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qorm {

// One step of decoding: a character, or an ill-formed part of the input.
struct Utf8Char {
  char32_t code_point = 0;  // the character; 0 when !valid
  std::size_t length = 0;   // bytes taken, >= 1: the character's length, or for an ill-formed
                            // part its maximal subpart, which one U+FFFD replaces
  bool valid = false;
};

// Decodes the character at the start of `text`, which must not be empty.
// Well-formed follows the Unicode standard's table: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short. Any bytes are
// accepted; the result never reaches past the end of `text`.
Utf8Char decode_utf8(std::string_view text);

// True when all of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `bytes` with each maximal ill-formed subpart replaced by one U+FFFD (the
// replacement the Unicode standard recommends); well-formed input unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// The head of `text` of at most `limit` bytes, ending before a lead byte
// when it had to be cut (it backs over at most three continuation bytes).
std::string_view utf8_head(std::string_view text, std::size_t limit);

// The tail of `text` of at most `limit` bytes, starting at a lead byte when
// it had to be cut (it skips at most three continuation bytes).
std::string_view utf8_tail(std::string_view text, std::size_t limit);

// `text` with each control byte (U+0000-U+001F but tab and line feed, and
// U+007F) written as \xNN, two lower-case hex digits: "a\0b" gives
// "a\x00b". Error texts pass through it, so bytes from a file never reach
// the status line or the log raw.
std::string escape_control_bytes(std::string_view text);

// `text` cut to at most `limit` bytes (utf8_head) with "…" after it when it
// was cut; unchanged when it fits. For texts drawn in the panel.
std::string shorten_for_display(std::string_view text, std::size_t limit);

// Unicode's White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Line
// terminators are white space; U+200B (zero width space) is not.
bool is_white_space(char32_t c);

// `text` without leading and trailing white space. Ill-formed bytes count as
// text, so trimming stops at them.
std::string_view trim_white_space(std::string_view text);

// The parts of `text` between runs of white space; never an empty part.
// Ill-formed bytes count as text. The parts point into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace qorm
