// The platform-neutral half of the process runner: decoding captured output
// and the error text format. Spawning lives in process_<platform>.cpp.
#include "platform/process.h"

#include <system_error>

namespace qorm {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte (which rules
    // out overlong forms, surrogates and code points above U+10FFFF).
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
      len = 2;
    } else if (lead == 0xE0) {
      len = 3, lo = 0xA0;
    } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
      len = 3;
    } else if (lead == 0xED) {
      len = 3, hi = 0x9F;
    } else if (lead == 0xF0) {
      len = 4, lo = 0x90;
    } else if (in_range(lead, 0xF1, 0xF3)) {
      len = 4;
    } else if (lead == 0xF4) {
      len = 4, hi = 0x8F;
    } else {
      out += kReplacement;  // a stray continuation byte or an impossible lead
      ++i;
      continue;
    }
    // Accept continuation bytes while they fit; the first misfit ends the
    // maximal subpart, which becomes one replacement character.
    size_t k = 1;
    while (k < len && i + k < n) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      const bool ok = (k == 1) ? in_range(b, lo, hi) : in_range(b, 0x80, 0xBF);
      if (!ok) break;
      ++k;
    }
    if (k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

std::string_view utf8_tail(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  bytes.remove_prefix(bytes.size() - limit);
  // Skip at most three continuation bytes of a character cut in half.
  for (int i = 0; i < 3 && !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80; ++i)
    bytes.remove_prefix(1);
  return bytes;
}

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace qorm
