// parse_ply_float and plain_float_text.
#include "brisa/scene/ply_number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace brisa {
namespace {

// Whether the decimal number in `t` (already accepted by from_chars, no sign)
// has a magnitude of at least 1; decides overflow from underflow.
bool magnitude_at_least_one(std::string_view t) {
  long long lead = 0;  // decimal exponent of the first non-zero digit, before 'e'
  bool found = false;
  bool after_point = false;
  long long int_digits = 0, frac_zeros = 0;
  std::size_t i = 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    const char c = t[i];
    if (c == '.') {
      after_point = true;
    } else if (!found) {
      if (c != '0') {
        found = true;
        if (!after_point) int_digits = 1;
      } else if (after_point) {
        ++frac_zeros;
      }
    } else if (!after_point) {
      ++int_digits;
    }
  }
  if (!found) return false;
  // "250" has three integer digits, giving 2; "0.004" has two zeros after the point, giving -3.
  lead = int_digits > 0 ? int_digits - 1 : -frac_zeros - 1;
  long long exponent = 0;
  if (i < t.size()) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    for (; i < t.size(); ++i) {
      // Digits past this bound are dropped, so a very long exponent cannot overflow the integer.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent >= 0;
}

}  // namespace

std::optional<float> parse_ply_float(std::string_view token) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is stripped by hand; without this check
    // "+-5" would read as -5.
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) return std::nullopt;
  }
  // from_chars would otherwise accept the "nan(...)" form.
  if (token.empty() || token.find('(') != std::string_view::npos) return std::nullopt;
  float value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // An out-of-range result leaves value untouched and does not tell too large from too small, so
  // the text decides: "-1e60" gives -infinity, "-1e-60" gives -0.
  const bool negative = token.front() == '-';
  const std::string_view digits = negative ? token.substr(1) : token;
  const float magnitude = magnitude_at_least_one(digits) ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -magnitude : magnitude;
}

std::string plain_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Shortest round-trip digits, in the form d.ddde±XX.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // Splits mantissa from exponent and drops the point: 12.5 arrives as "1.25e+01" and becomes
  // digits "125" with exponent 1.
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The value is 0.digits * 10^(exponent + 1).
  const int point = exponent + 1;  // digits before the decimal point
  // 0.00125 has digits "125" and point -2, so two zeros go between "0." and the digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number is padded up to the point: 500 has the single digit "5" and point 3, so two
    // zeros follow. Zero itself has point 1 and needs none.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // The point falls inside the digits: "125" with point 2 gives "12.5".
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
  return out;
}

}  // namespace brisa
