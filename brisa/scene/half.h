// Conversion between single precision and IEEE 754 binary16 ("half").
#pragma once
#include <cstdint>

namespace brisa {

// The half bits of `value`: round to nearest, ties to even; magnitudes that
// round beyond 65504 become infinity of the same sign; NaN stays NaN (quiet,
// upper payload bits kept); tiny magnitudes become subnormals or zero. Uses
// the processor's F16C instruction when it has one, the software conversion
// otherwise; both give the same bits for every input.
std::uint16_t float_to_half(float value);

// The portable conversion behind float_to_half, exposed for tests.
std::uint16_t float_to_half_software(float value);

// True when the processor offers the hardware conversion (checked once).
bool cpu_has_f16c();

// The hardware conversion. Precondition: cpu_has_f16c().
std::uint16_t float_to_half_hardware(float value);

// The single-precision value of half bits `bits` (exact; NaN payload kept).
float half_to_float(std::uint16_t bits);

}  // namespace brisa
