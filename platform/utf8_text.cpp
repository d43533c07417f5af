// UTF-8 decoding, repair, cutting and white space, declared in utf8_text.h.
#include "platform/utf8_text.h"

#include <cassert>

namespace qorm {

namespace {

// Turns raw bytes into characters and builds checking, repair, trimming and splitting on that one
// step. decode_utf8 classifies the first byte through lead_of, tests the bytes after it and
// reports how far to advance, at least one byte, so the loops over it move forward on any input.
// The head and tail cuts do not decode; they only step over continuation bytes. The string views
// handed back point into the caller's text, which must outlive them.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A lead byte's sequence: its length, the bits it carries, and the allowed
// range of the second byte, which rules out overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4).
struct Lead {
  std::size_t length = 0;  // 0: the byte starts no sequence
  unsigned char bits = 0;
  unsigned char second_lo = 0x80, second_hi = 0xBF;
};

Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, b};
  if (b >= 0xC2 && b <= 0xDF) return {2, static_cast<unsigned char>(b & 0x1F)};
  const auto bits3 = static_cast<unsigned char>(b & 0x0F);
  if (b == 0xE0) return {3, bits3, 0xA0, 0xBF};
  if (b == 0xED) return {3, bits3, 0x80, 0x9F};
  // E0 and ED have already returned with their narrower second-byte ranges, so only the ordinary
  // three-byte leads get the default range here.
  if (b >= 0xE1 && b <= 0xEF) return {3, bits3};
  const auto bits4 = static_cast<unsigned char>(b & 0x07);
  if (b == 0xF0) return {4, bits4, 0x90, 0xBF};
  if (b == 0xF4) return {4, bits4, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {4, bits4};
  return {};  // stray continuation byte, C0, C1 or F5-FF
}

}  // namespace

Utf8Char decode_utf8(std::string_view text) {
  assert(!text.empty() && "decode_utf8 needs at least one byte");
  const Lead lead = lead_of(byte_at(text, 0));
  if (lead.length == 0) return {0, 1, false};
  char32_t cp = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    // The first byte that does not fit ends the maximal subpart.
    if (k >= text.size()) return {0, k, false};
    const unsigned char b = byte_at(text, k);
    const bool fits = k == 1 ? (b >= lead.second_lo && b <= lead.second_hi) : is_continuation(b);
    // The byte that does not fit is left for the next call, since it may start a character itself:
    // E2 82 41 gives length 2, and decoding resumes at 41, the letter A.
    if (!fits) return {0, k, false};
    // Each continuation byte adds six bits. For E2 82 AC the lead gives 2, then 82 makes it 0x82
    // and AC makes it 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, lead.length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text.substr(i));
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes.substr(i));
    if (c.valid) {
      out.append(bytes.substr(i, c.length));
    } else {
      out += kReplacement;
    }
    i += c.length;
  }
  return out;
}

std::string_view utf8_head(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // text[end] is the first byte to be dropped; if it is a continuation byte, the cut lies inside a
  // character. For 61 E2 82 AC with limit 3, end goes from 3 to 1 and only 61 stays.
  for (int i = 0; i < 3 && end > 0 && is_continuation(byte_at(text, end)); ++i) --end;
  return text.substr(0, end);
}

std::string escape_control_bytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so multi-byte characters stay whole.
    if ((b < 0x20 && c != '\t' && c != '\n') || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string shorten_for_display(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The ellipsis comes on top of the limit, so a cut result can be up to three bytes longer than
  // it.
  return std::string(utf8_head(text, limit)) + "\u2026";
}

std::string_view utf8_tail(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  text.remove_prefix(text.size() - limit);
  for (int i = 0; i < 3 && !text.empty() && is_continuation(byte_at(text, 0)); ++i) text.remove_prefix(1);
  return text;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Sets length for ill-formed bytes too, because the callers' loops advance by it.
bool is_white_at(std::string_view text, std::size_t i, std::size_t& length) {
  const Utf8Char c = decode_utf8(text.substr(i));
  length = c.length;
  return c.valid && is_white_space(c.code_point);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // begin == text.size() means that no text has been seen yet. For "  a b " begin becomes 2 and
  // end finishes at 5, which keeps the inner space.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    if (is_white_at(text, i, length)) continue;
    if (begin == text.size()) begin = i;
    end = i + length;
  }
  // With nothing but white space, end is still 0 and the result is empty.
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> parts;
  // npos means that no part is open; a run of white space therefore closes at most one part.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    const bool white = is_white_at(text, i, length);
    if (white && start != std::string_view::npos) {
      parts.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!white && start == std::string_view::npos) {
      start = i;
    }
  }
  if (start != std::string_view::npos) parts.push_back(text.substr(start));
  return parts;
}

}  // namespace qorm
