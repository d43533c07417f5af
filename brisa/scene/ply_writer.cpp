// write_ply: the standard splat layout, with the float of every field chosen
// so that this program's PLY reader gives back the splat it was written
// from, value for value.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_decode.h"
#include "brisa/scene/write_pieces.h"

namespace brisa {
namespace {

// The f_dc and opacity values per colour byte: each the float at the centre
// of the byte's interval, moved a float at a time until the reader's
// conversion (to_gaussian) gives that byte back.
struct ByteFields {
  std::array<float, 256> dc;
  std::array<float, 256> opacity;

  ByteFields() {
    for (int b = 0; b < 256; ++b) {
      const float centre = (static_cast<float>(b) + 0.5f) / 255.0f;
      dc[b] = settle(splat_decode::dc_from_colour(centre), b,
                     [](float v) { return colour_of(PlySplatRecord::kFdc, v, 0); });
      // 255 has no centre below 1: any large logit reads as 255.
      opacity[b] = settle(b == 255 ? 30.0f : splat_decode::logit(centre), b,
                          [](float v) { return colour_of(PlySplatRecord::kOpacity, v, 3); });
    }
  }

  static int colour_of(std::size_t field, float value, int channel) {
    PlySplatRecord r;
    r.values[PlySplatRecord::kRot] = 1.0f;
    r.values[field] = value;
    return to_gaussian(r).color[channel];
  }

  template <class Read>
  static float settle(float value, int byte, Read read) {
    for (int step = 0; step < 64; ++step) {
      const int got = read(value);
      if (got == byte) return value;
      value = std::nextafter(value, got < byte ? std::numeric_limits<float>::infinity()
                                                : -std::numeric_limits<float>::infinity());
    }
    return value;
  }
};

const ByteFields& byte_fields() {
  static const ByteFields fields;
  return fields;
}

// The coefficients per channel written for `degree`: 0, 3, 8 or 15.
int rest_per_channel(int degree) { return (degree + 1) * (degree + 1) - 1; }

std::string header_text(std::uint64_t count, int degree, const std::vector<PlyRawElement>& extra) {
  std::string h = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(count) + "\n";
  for (const char* name : {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"}) {
    h += "property float " + std::string(name) + "\n";
  }
  for (int k = 0; k < 3 * rest_per_channel(degree); ++k) h += "property float f_rest_" + std::to_string(k) + "\n";
  for (const char* name : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"}) {
    h += "property float " + std::string(name) + "\n";
  }
  for (const PlyRawElement& e : extra) {
    h += "element " + e.declaration.name + " " + std::to_string(e.declaration.count) + "\n";
    for (const PlyProperty& p : e.declaration.properties) {
      h += "property ";
      if (p.list_count) h += "list " + std::string(ply_scalar_keyword(*p.list_count)) + " ";
      h += std::string(ply_scalar_keyword(p.type)) + " " + p.name + "\n";
    }
  }
  return h + "end_header\n";
}

// Candidates tried around a first guess: the guess, then the floats 1, 2, ...
// steps above and below it.
float nudged(float v, int attempt) {
  const float toward = attempt % 2 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  for (int i = 0; i < (attempt + 1) / 2; ++i) v = std::nextafter(v, toward);
  return v;
}

constexpr int kAttempts = 17;

// The record of `g`, fields chosen as the reader's inverse.
PlySplatRecord record_of(const Gaussian& g, const ByteFields& bytes) {
  PlySplatRecord r;
  auto& f = r.values;
  for (int a = 0; a < 3; ++a) {
    f[PlySplatRecord::kX + a] = g.position[a];
    f[PlySplatRecord::kFdc + a] = bytes.dc[g.color[a]];
    f[PlySplatRecord::kScale + a] = std::log(g.scale[a]);
  }
  f[PlySplatRecord::kOpacity] = bytes.opacity[g.color[3]];
  const std::array<float, 4> wxyz = {g.rotation[3], g.rotation[0], g.rotation[1], g.rotation[2]};
  for (int k = 0; k < 4; ++k) f[PlySplatRecord::kRot + k] = wxyz[k];
  for (int k = 0; k < 15; ++k) {
    for (int c = 0; c < 3; ++c) f[PlySplatRecord::kFrest + 15 * c + k] = g.sh[k][c];
  }

  // The reader exponentiates the scale and normalises the rotation: a
  // logarithm or a unit quaternion rounded to floats may come back an ulp
  // away, so the neighbouring floats are tried until it comes back exactly.
  Gaussian back = to_gaussian(r);
  for (int a = 0; a < 3; ++a) {
    if (back.scale[a] == g.scale[a] || !std::isfinite(g.scale[a]) || !(g.scale[a] > 0.0f)) continue;
    const float guess = f[PlySplatRecord::kScale + a];
    for (int attempt = 1; attempt < kAttempts; ++attempt) {
      const float v = nudged(guess, attempt);
      if (std::exp(v) == g.scale[a]) {
        f[PlySplatRecord::kScale + a] = v;
        break;
      }
    }
  }
  if (back.rotation != g.rotation) {
    // Scaling the whole quaternion moves the norm the reader divides by.
    for (int attempt = 1; attempt < kAttempts; ++attempt) {
      const float s = nudged(1.0f, attempt);
      PlySplatRecord trial = r;
      for (int k = 0; k < 4; ++k) trial.values[PlySplatRecord::kRot + k] = wxyz[k] * s;
      if (to_gaussian(trial).rotation == g.rotation) {
        r = trial;
        break;
      }
    }
  }
  return r;
}

}  // namespace

qorm::Expected<std::monostate, std::string> write_ply(const Gaussians& gaussians, const SceneWriteOptions& options,
                                                      ByteSink& sink) {
  const int degree = std::clamp(options.sh_degree, 0, 3);
  const int per_channel = rest_per_channel(degree);
  const ByteFields& bytes = byte_fields();
  WritePieces out(sink, options.progress, gaussians.size());
  out.append(header_text(gaussians.size(), degree, options.ply_extra_elements));
  for (const Gaussian& g : gaussians) {
    const PlySplatRecord r = record_of(g, bytes);
    const float* f = r.values.data();
    out.append(std::as_bytes(std::span(f, PlySplatRecord::kFrest)));  // x .. f_dc_2
    for (int c = 0; c < 3; ++c) {
      out.append(std::as_bytes(std::span(f + PlySplatRecord::kFrest + 15 * c, static_cast<std::size_t>(per_channel))));
    }
    out.append(std::as_bytes(std::span(f + PlySplatRecord::kOpacity, PlySplatRecord::kFieldCount - PlySplatRecord::kOpacity)));
    if (auto done = out.splats_done(1); !done) return done;
  }
  for (const PlyRawElement& e : options.ply_extra_elements) out.append(e.data);
  return out.finish();
}

}  // namespace brisa
