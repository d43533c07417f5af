// Field names of PlySplatRecord, set_property and the record-to-Gaussian
// conversion.
#include "brisa/scene/ply_splat_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "platform/log.h"

namespace brisa {
namespace {

// Maps property names to positions in a flat array of 62 floats and turns such an array into a
// Gaussian. The name table is built on first use and searched from the front, and set_property
// stores through the position found. to_gaussian reads by the header's fixed offsets instead of by
// name, so the order of the names here must agree with those offsets.
struct FieldNames {
  std::array<std::string, PlySplatRecord::kFieldCount> names;
  FieldNames() {
    const char* fixed[] = {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
    std::size_t i = 0;
    for (const char* n : fixed) names[i++] = n;
    // These 45 names fill slots 9 to 53, which puts "opacity" at kOpacity = 54.
    for (int k = 0; k < 45; ++k) names[i++] = "f_rest_" + std::to_string(k);
    for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"}) {
      names[i++] = n;
    }
  }
};

const FieldNames& field_names() {
  static const FieldNames names;
  return names;
}

// Clamps to [0, 255] and truncates toward zero; NaN gives 0.
std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  // The cap comes before the cast because converting a float outside the byte range is undefined.
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

}  // namespace

std::string_view ply_splat_field_name(std::size_t index) { return field_names().names[index]; }

std::optional<std::size_t> ply_splat_field_index(std::string_view name) {
  const auto& names = field_names().names;
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

void set_property(PlySplatRecord& record, std::string_view name, float value) {
  if (const auto index = ply_splat_field_index(name)) {
    record.values[*index] = value;
    return;
  }
  qorm::log::get("brisa::buffer::gaussian")->warn("Unknown property: {}", name);
}

Gaussian to_gaussian(const PlySplatRecord& record) {
  constexpr float kC0 = std::bit_cast<float>(0x3E906EBBu);  // 0.2820948, the degree-0 SH constant
  const auto& v = record.values;
  Gaussian g;
  g.position = {v[PlySplatRecord::kX], v[PlySplatRecord::kX + 1], v[PlySplatRecord::kX + 2]};

  const float* q = &v[PlySplatRecord::kRot];  // w, x, y, z
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The record keeps w first and Gaussian keeps it last, hence q[0] at the end.
  g.rotation = {q[1] / norm, q[2] / norm, q[3] / norm, q[0] / norm};

  for (int i = 0; i < 3; ++i) {
    g.scale[i] = std::exp(v[PlySplatRecord::kScale + i]);
    // A coefficient of 0 is mid-grey: 0.5 * 255 = 127.5, truncated to 127.
    g.color[i] = to_byte((v[PlySplatRecord::kFdc + i] * kC0 + 0.5f) * 255.0f);
  }
  g.color[3] = to_byte(255.0f / (1.0f + std::exp(-v[PlySplatRecord::kOpacity])));

  for (int k = 0; k < 15; ++k) {
    // The coefficients lie channel after channel, 15 each, so sh[0] gathers values 9, 24 and 39.
    g.sh[k] = {v[PlySplatRecord::kFrest + k], v[PlySplatRecord::kFrest + 15 + k],
               v[PlySplatRecord::kFrest + 30 + k]};
  }
  return g;
}

}  // namespace brisa
