// write_compressed_ply: the chunked layout of compressed_ply_reader.h. The
// bounds of every chunk are gathered in a first pass (18 floats per 256
// splats), then the chunk, vertex and sh elements are streamed in turn.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_decode.h"
#include "brisa/scene/write_pieces.h"

namespace brisa {
namespace {

constexpr std::size_t kChunkSplats = 256;

// Log scales are kept within this range so that a zero or infinite scale
// does not make the chunk's bounds infinite.
constexpr float kLogScaleLimit = 30.0f;

// The colour bounds every chunk is given: a colour byte b is stored as b and
// read back as (b + 0.5) / 255, the centre of its interval, so that the
// reader's conversion gives b again.
constexpr float kColourMin = 0.5f / 255.0f;
constexpr float kColourMax = 255.5f / 255.0f;

struct Bounds {
  std::array<float, 3> min{}, max{};
};

float log_scale(float s) {
  const float v = std::log(s);
  return std::isnan(v) ? 0.0f : std::clamp(v, -kLogScaleLimit, kLogScaleLimit);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

template <class Value>
Bounds bounds_of(const Gaussian* first, std::size_t n, Value value) {
  Bounds b;
  b.min.fill(std::numeric_limits<float>::infinity());
  b.max.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) {
      const float v = value(first[i], a);
      b.min[a] = std::min(b.min[a], v);
      b.max[a] = std::max(b.max[a], v);
    }
  }
  return b;
}

// `v` between `lo` and `hi` as an unsigned number of `bits` bits, rounded
// to the nearest step.
std::uint32_t quantise(float v, float lo, float hi, int bits) {
  const float top = static_cast<float>((1u << bits) - 1);
  const float t = hi > lo ? (v - lo) / (hi - lo) : 0.0f;
  return static_cast<std::uint32_t>(std::lround(std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f) * top));
}

std::uint32_t pack_11_10_11(const std::array<float, 3>& v, const Bounds& b) {
  return quantise(v[0], b.min[0], b.max[0], 11) << 21 | quantise(v[1], b.min[1], b.max[1], 10) << 11 |
         quantise(v[2], b.min[2], b.max[2], 11);
}

// The largest component's index (w, x, y, z order) in the top two bits, the
// quaternion turned so that it is positive, the other three in 10 bits each.
std::uint32_t pack_rotation(const std::array<float, 4>& xyzw) {
  std::array<float, 4> q = {xyzw[3], xyzw[0], xyzw[1], xyzw[2]};
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (norm > 0.0f && std::isfinite(norm)) {
    for (float& c : q) c /= norm;
  } else {
    q = {1.0f, 0.0f, 0.0f, 0.0f};  // no rotation for a zero or broken quaternion
  }
  std::uint32_t largest = 0;
  for (std::uint32_t k = 1; k < 4; ++k) {
    if (std::abs(q[k]) > std::abs(q[largest])) largest = k;
  }
  const float sign = q[largest] < 0.0f ? -1.0f : 1.0f;
  const float half_range = std::sqrt(0.5f);
  std::uint32_t word = largest << 30;
  int shift = 20;
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (k == largest) continue;
    word |= quantise(sign * q[k], -half_range, half_range, 10) << shift;
    shift -= 10;
  }
  return word;
}

// The stored opacity byte per alpha byte: alpha itself, or the next byte up
// when the reader's logit and the conversion after it would round alpha
// down by one.
struct OpacityBytes {
  std::array<std::uint8_t, 256> stored;
  OpacityBytes() {
    for (int a = 0; a < 256; ++a) {
      stored[a] = static_cast<std::uint8_t>(a);
      if (a < 255 && read_back(a) < a) stored[a] = static_cast<std::uint8_t>(a + 1);
    }
  }
  static int read_back(int byte) {
    PlySplatRecord r;
    r.values[PlySplatRecord::kRot] = 1.0f;
    r.values[PlySplatRecord::kOpacity] = splat_decode::logit(static_cast<float>(byte) / 255.0f);
    return to_gaussian(r).color[3];
  }
};

// The SH byte whose decoded value ((b + 0.5) / 256 - 0.5) * 8 is nearest `v`.
std::uint8_t sh_byte(float v) {
  const float b = std::floor((v / 8.0f + 0.5f) * 256.0f);
  return static_cast<std::uint8_t>(std::isnan(b) ? 128.0f : std::clamp(b, 0.0f, 255.0f));
}

std::string header_text(std::uint64_t count, std::uint64_t chunks, int per_channel) {
  std::string h = "ply\nformat binary_little_endian 1.0\nelement chunk " + std::to_string(chunks) + "\n";
  for (const char* name : {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z", "min_scale_x", "min_scale_y",
                           "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z", "min_r", "min_g", "min_b",
                           "max_r", "max_g", "max_b"}) {
    h += "property float " + std::string(name) + "\n";
  }
  h += "element vertex " + std::to_string(count) + "\n";
  for (const char* name : {"packed_position", "packed_rotation", "packed_scale", "packed_color"}) {
    h += "property uint " + std::string(name) + "\n";
  }
  if (per_channel > 0) {
    h += "element sh " + std::to_string(count) + "\n";
    for (int k = 0; k < 3 * per_channel; ++k) h += "property uchar f_rest_" + std::to_string(k) + "\n";
  }
  return h + "end_header\n";
}

}  // namespace

qorm::Expected<std::monostate, std::string> write_compressed_ply(const Gaussians& gaussians,
                                                                 const SceneWriteOptions& options, ByteSink& sink) {
  if (gaussians.size() > splat_decode::kMaxSplats) {
    return qorm::unexpected("compressed PLY holds at most " + splat_decode::count_text(splat_decode::kMaxSplats) +
                            " splats that this program reads back; the scene has " +
                            splat_decode::count_text(gaussians.size()));
  }
  const int degree = std::clamp(options.sh_degree, 0, 3);
  const int per_channel = (degree + 1) * (degree + 1) - 1;
  const std::size_t count = gaussians.size();
  const std::size_t chunks = (count + kChunkSplats - 1) / kChunkSplats;
  const auto position = [](const Gaussian& g, int a) { return finite_or_zero(g.position[a]); };
  const auto scale = [](const Gaussian& g, int a) { return log_scale(g.scale[a]); };

  std::vector<std::array<Bounds, 2>> bounds(chunks);  // position, log scale
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t n = std::min(kChunkSplats, count - c * kChunkSplats);
    const Gaussian* first = gaussians.data() + c * kChunkSplats;
    bounds[c] = {bounds_of(first, n, position), bounds_of(first, n, scale)};
  }

  WritePieces out(sink, options.progress, count);
  out.append(header_text(count, chunks, per_channel));
  for (const auto& [p, s] : bounds) {
    for (const auto* part : {&p.min, &p.max, &s.min, &s.max}) {
      for (float v : *part) out.append_value(v);
    }
    for (int k = 0; k < 3; ++k) out.append_value(kColourMin);
    for (int k = 0; k < 3; ++k) out.append_value(kColourMax);
  }

  static const OpacityBytes opacity;
  for (std::size_t i = 0; i < count; ++i) {
    const Gaussian& g = gaussians[i];
    const auto& [p, s] = bounds[i / kChunkSplats];
    std::array<float, 3> pos, log_s;
    for (int a = 0; a < 3; ++a) pos[a] = position(g, a), log_s[a] = scale(g, a);
    const std::array<std::uint32_t, 4> words = {
        pack_11_10_11(pos, p), pack_rotation(g.rotation), pack_11_10_11(log_s, s),
        std::uint32_t{g.color[0]} << 24 | std::uint32_t{g.color[1]} << 16 | std::uint32_t{g.color[2]} << 8 |
            opacity.stored[g.color[3]]};
    out.append_value(words);
    if (auto done = out.splats_done(1); !done) return done;
  }
  if (per_channel > 0) {
    std::array<std::uint8_t, 45> row;
    for (const Gaussian& g : gaussians) {
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < per_channel; ++k) row[c * per_channel + k] = sh_byte(g.sh[k][c]);
      }
      out.append(std::as_bytes(std::span(row.data(), static_cast<std::size_t>(3 * per_channel))));
      if (auto done = out.splats_done(0); !done) return done;
    }
  }
  return out.finish();
}

}  // namespace brisa
