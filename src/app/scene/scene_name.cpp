// Lossy file-name text.
#include "app/scene/scene_name.h"

#include <string_view>

namespace qorm {
namespace {

// Checks the UTF-8 sequence starting at s[i] against the well-formed byte
// patterns. Returns its length when valid; otherwise 0, with `skip` set to
// the length of the maximal ill-formed prefix (at least 1), which is what
// one replacement character stands for.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& skip) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; if (b0 == 0xE0) lo = 0xA0; if (b0 == 0xED) hi = 0x9F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; if (b0 == 0xF0) lo = 0x90; if (b0 == 0xF4) hi = 0x8F; }
  else { skip = 1; return 0; }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) { skip = k; return 0; }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const bool in_range = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!in_range) { skip = k; return 0; }
  }
  return n;
}

// Copies `bytes`, replacing every ill-formed UTF-8 part with U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t skip = 0;
    if (const std::size_t n = sequence_length(bytes, i, skip)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += skip;
    }
  }
  return out;
}

}  // namespace

std::string scene_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return lossy_utf8(name.native());
}

}  // namespace qorm
