// Half-precision conversions: the software path, the F16C path and the
// one-time choice between them.
#include "brisa/scene/half.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BRISA_HAVE_X86 1
#else
#define BRISA_HAVE_X86 0
#endif

namespace brisa {

std::uint16_t float_to_half_software(float value) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t ax = x & 0x7FFFFFFFu;
  if (ax >= 0x7F800000u) {  // infinity or NaN
    if (ax == 0x7F800000u) return sign | 0x7C00u;
    return static_cast<std::uint16_t>(sign | 0x7E00u | ((ax >> 13) & 0x3FFu));
  }
  if (ax >= 0x477FF000u) return sign | 0x7C00u;  // 65520 and up round past 65504
  if (ax >= 0x38800000u) {                       // normal half range, from 2^-14
    std::uint32_t m = ax - 0x38000000u;          // exponent rebiased from 127 to 15
    m += 0x0FFFu + ((m >> 13) & 1u);             // round to nearest, ties to even
    return static_cast<std::uint16_t>(sign | (m >> 13));
  }
  if (ax < 0x33000000u) return sign;  // below 2^-25: rounds to zero
  // Subnormal half: the value in units of 2^-24, rounded to nearest even.
  const std::uint32_t exponent = ax >> 23;  // 102 .. 112
  const std::uint32_t mantissa = (ax & 0x7FFFFFu) | 0x800000u;
  const std::uint32_t shift = 126u - exponent;  // 14 .. 24
  std::uint32_t r = mantissa >> shift;
  const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
  const std::uint32_t halfway = 1u << (shift - 1u);
  if (rest > halfway || (rest == halfway && (r & 1u))) ++r;
  return static_cast<std::uint16_t>(sign | r);
}

#if BRISA_HAVE_X86
// CPUID leaf 1, ECX bit 29 (asked directly: clang's __builtin_cpu_supports
// does not know "f16c").
bool cpu_has_f16c() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
  }();
  return has;
}

__attribute__((target("f16c"))) std::uint16_t float_to_half_hardware(float value) {
  return static_cast<std::uint16_t>(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT));
}
#else
bool cpu_has_f16c() { return false; }
std::uint16_t float_to_half_hardware(float value) { return float_to_half_software(value); }
#endif

std::uint16_t float_to_half(float value) {
  return cpu_has_f16c() ? float_to_half_hardware(value) : float_to_half_software(value);
}

float half_to_float(std::uint16_t bits) {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  std::uint32_t mantissa = bits & 0x3FFu;
  if (exponent == 0x1Fu) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
  if (mantissa == 0) return std::bit_cast<float>(sign);
  // Subnormal: normalise into single precision's wider exponent range.
  std::uint32_t e = 113;
  while ((mantissa & 0x400u) == 0) {
    mantissa <<= 1;
    --e;
  }
  return std::bit_cast<float>(sign | (e << 23) | ((mantissa & 0x3FFu) << 13));
}

}  // namespace brisa
