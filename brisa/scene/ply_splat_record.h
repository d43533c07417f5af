// One vertex of a splat PLY file as read (62 floats), storing values by
// property name, and its conversion into a Gaussian.
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "brisa/scene/gaussian.h"

namespace brisa {

// The 62 values in the order of the standard splat layout, which is also the
// byte layout of one vertex in binary little-endian files of that layout:
// x y z, nx ny nz, f_dc_0..2, f_rest_0..44, opacity, scale_0..2, rot_0..3.
struct PlySplatRecord {
  static constexpr std::size_t kFieldCount = 62;
  static constexpr std::size_t kX = 0, kNx = 3, kFdc = 6, kFrest = 9, kOpacity = 54, kScale = 55, kRot = 58;
  std::array<float, kFieldCount> values{};  // a property the file does not declare reads as 0
};
static_assert(sizeof(PlySplatRecord) == 248, "one vertex of the standard layout is 248 bytes");

// The property name of field `index` ("x", ..., "f_rest_44", ..., "rot_3").
// Precondition: index < 62.
std::string_view ply_splat_field_name(std::size_t index);

// The field index of property `name` (exact, case-sensitive), if it has one.
std::optional<std::size_t> ply_splat_field_index(std::string_view name);

// Stores `value` in the field named `name`. Any other name leaves the record
// unchanged and logs the warning "Unknown property: <name>" on
// "brisa::buffer::gaussian".
void set_property(PlySplatRecord& record, std::string_view name, float value);

// The splat a record describes: normalised rotation (x, y, z, w), position,
// colour bytes from the degree-0 coefficients and the opacity logit, the 15
// higher-order coefficient triples, and exponentiated scales.
Gaussian to_gaussian(const PlySplatRecord& record);

}  // namespace brisa
