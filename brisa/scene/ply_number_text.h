// Decimal text of single-precision numbers as the PLY readers read and
// write them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace brisa {

// Reads a whole token as a decimal number: optional sign, digits with an
// optional fraction and exponent ("1.", ".5", "-2e-3"), or the words "inf",
// "infinity" and "nan" in any case. Rounds to nearest; magnitudes beyond
// range become infinity, below it zero. nullopt for anything else (empty,
// trailing characters, hexadecimal, spaces).
std::optional<float> parse_ply_float(std::string_view token);

// The fewest decimal digits that read back as `value`, never in exponent
// form: 500 -> "500", 0.5 -> "0.5", 1e20 -> "100000000000000000000",
// -0 -> "-0"; "NaN", "inf" and "-inf" for the others.
std::string plain_float_text(float value);

}  // namespace brisa
