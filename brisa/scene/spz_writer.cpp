// write_spz: SPZ version 3, the gzip-wrapped layout every reader of the
// format takes (the format's authors' reader still opens it; version 4 needs
// zstd on the reading side, version 2 keeps coarser rotations).
//
// The file is one gzip stream of a 16-byte header (magic "NGSP", version 3,
// splat count as u32, SH degree, fractional bits, flags 0, a reserved 0
// byte) and the attributes of all splats in turn: positions (3 x 24-bit
// signed fixed point), alphas (u8), colours (3 x u8), log scales (3 x u8),
// rotations (the smallest three components in 10 bits each under the 2-bit
// index of the largest, one u32) and the SH coefficients (u8, colour the
// inner axis), quantised to 5 bits in band 1 and 4 bits above.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_decode.h"

namespace brisa {
namespace {

using Result = qorm::Expected<std::monostate, std::string>;
Result fail(std::string text) { return qorm::unexpected(std::move(text)); }

constexpr std::uint32_t kMagic = 0x5053474e;  // "NGSP"
constexpr std::uint32_t kVersion = 3;
constexpr std::size_t kHeaderBytes = 16;
// The default of the format's authors; a scene reaching farther gets fewer
// fractional bits, down to the coarsest they write.
constexpr int kFractionalBits = 12;
constexpr int kMinFractionalBits = 4;
constexpr double kLargestFixed = (1 << 23) - 1;  // 24-bit signed
// The colour term of f_dc in SPZ: byte / 255 = 0.5 + 0.15 f_dc.
constexpr float kColourScale = 0.15f;
// Splats quantised, and input bytes compressed, between two checks for a
// cancel.
constexpr std::size_t kBlockSplats = 1 << 16;
constexpr std::size_t kDeflateChunk = 1 << 20;

constexpr std::array<int, 4> kCoefficients = {0, 3, 8, 15};  // per channel, by SH degree

std::uint8_t clamp_byte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

bool cancelled(const SceneWriteOptions& options) { return options.progress && options.progress->cancelled(); }
void count(const SceneWriteOptions& options, std::uint64_t splats) {
  if (options.progress) options.progress->add_done(splats);
}

// The most fractional bits whose fixed point holds every coordinate of
// `gaussians` (all finite), at most kFractionalBits; -1 when even the
// coarsest is short of the farthest one. `farthest` receives the largest
// magnitude.
int fractional_bits_for(const Gaussians& gaussians, double& farthest) {
  farthest = 0;
  for (const Gaussian& g : gaussians) {
    for (const float p : g.position) farthest = std::max(farthest, std::fabs(static_cast<double>(p)));
  }
  for (int bits = kFractionalBits; bits >= kMinFractionalBits; --bits) {
    if (std::ldexp(farthest, bits) <= kLargestFixed) return bits;
  }
  return -1;
}

// Where each attribute array starts, in bytes after the header, for
// `count` splats with `coefficients` SH coefficients per channel.
struct Layout {
  std::size_t count;
  int coefficients;
  std::size_t positions() const { return 0; }
  std::size_t alphas() const { return count * 9; }
  std::size_t colours() const { return count * 10; }
  std::size_t scales() const { return count * 13; }
  std::size_t rotations() const { return count * 16; }
  std::size_t sh() const { return count * 20; }
  std::size_t total() const { return count * (20 + 3 * static_cast<std::size_t>(coefficients)); }
};

// The rotation (x, y, z, w) as the smallest three: the largest component's
// index in the top 2 bits, then the other three in order, each a sign bit
// over 9 bits of magnitude / sqrt(1/2), the last in the lowest bits. The
// quaternion is negated first when needed so the dropped component is
// positive, as the reader rebuilds it.
std::uint32_t pack_rotation(const std::array<float, 4>& rotation) {
  std::array<float, 4> q = rotation;
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(norm > 0.0f) || !std::isfinite(norm)) q = {0.0f, 0.0f, 0.0f, 1.0f};
  else for (float& v : q) v /= norm;
  int largest = 0;
  for (int k = 1; k < 4; ++k) {
    if (std::fabs(q[k]) > std::fabs(q[largest])) largest = k;
  }
  const float sign = q[largest] < 0.0f ? -1.0f : 1.0f;
  const float to_steps = 511.0f / std::sqrt(0.5f);
  std::uint32_t word = 0;
  for (int k = 0; k < 4; ++k) {
    if (k == largest) continue;
    const float v = sign * q[k];
    const auto magnitude = static_cast<std::uint32_t>(std::min(511.0f, std::round(std::fabs(v) * to_steps)));
    word = (word << 10) | magnitude | (v < 0.0f && magnitude != 0 ? 512u : 0u);
  }
  return word | (static_cast<std::uint32_t>(largest) << 30);
}

// An SH coefficient as a byte of 128 + 128 c kept to `bits` high bits (the
// rest zero), as the format's authors quantise it.
std::uint8_t pack_sh(float coefficient, int bits) {
  const int step = 1 << (8 - bits);
  const float v = coefficient * 128.0f + 128.0f;
  if (!(v > 0.0f)) return 0;
  const float steps = std::round(v / static_cast<float>(step));
  return static_cast<std::uint8_t>(std::min(256.0f - static_cast<float>(step), steps * static_cast<float>(step)));
}

// Quantises splat `i` into the attribute arrays at `out` (the first byte
// after the header).
void pack_splat(const Gaussian& g, std::size_t i, const Layout& layout, float position_scale, std::uint8_t* out) {
  for (int a = 0; a < 3; ++a) {
    const double fixed = std::clamp(std::round(static_cast<double>(g.position[a]) * position_scale), -kLargestFixed - 1, kLargestFixed);
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(fixed));
    std::uint8_t* p = out + layout.positions() + 9 * i + 3 * a;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    // The colour byte stands for the middle of its step.
    const float dc = splat_decode::dc_from_colour((static_cast<float>(g.color[a]) + 0.5f) / 255.0f);
    out[layout.colours() + 3 * i + a] = clamp_byte((dc * kColourScale + 0.5f) * 255.0f);
    out[layout.scales() + 3 * i + a] = clamp_byte((std::log(g.scale[a]) + 10.0f) * 16.0f);
  }
  out[layout.alphas() + i] = g.color[3];
  const std::uint32_t rotation = pack_rotation(g.rotation);
  std::memcpy(out + layout.rotations() + 4 * i, &rotation, 4);
  std::uint8_t* sh = out + layout.sh() + 3 * static_cast<std::size_t>(layout.coefficients) * i;
  for (int k = 0; k < layout.coefficients; ++k) {
    for (int c = 0; c < 3; ++c) sh[3 * k + c] = pack_sh(g.sh[k][c], k < 3 ? 5 : 4);
  }
}

// A gzip deflater whose output goes to a sink as it is produced. The
// fastest level: it takes about a third of the default's time on splat
// data, for files about a third larger.
class Gzip {
 public:
  Gzip() { ok_ = deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Gzip() {
    if (ok_) deflateEnd(&z_);
  }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;
  bool ok() const { return ok_; }

  // Compresses `in` (and ends the stream when `last`) into `sink`.
  Result put(const std::uint8_t* in, std::size_t size, bool last, ByteSink& sink) {
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      const int status = deflate(&z_, flush);
      if (status == Z_STREAM_ERROR) return fail("cannot compress the SPZ data");
      const std::size_t produced = out_.size() - z_.avail_out;
      if (produced > 0) {
        auto written = sink.write(std::span<const std::byte>(out_.data(), produced));
        if (!written) return written;
      }
      if (last ? status == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return std::monostate{};
    }
  }

 private:
  z_stream z_{};
  bool ok_ = false;
  std::vector<std::byte> out_ = std::vector<std::byte>(1 << 16);
};

Result write(const Gaussians& gaussians, const SceneWriteOptions& options, ByteSink& sink) {
  const std::uint64_t n = gaussians.size();
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("SPZ holds at most 4294967295 splats; the scene has {}", n));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = gaussians[i].position;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      return fail(fmt::format("SPZ cannot hold splat {}: its position is not a finite number", i));
    }
  }
  double farthest = 0;
  const int bits = fractional_bits_for(gaussians, farthest);
  if (bits < 0) {
    return fail(fmt::format("SPZ holds positions within {} of the origin; the scene reaches {:g}",
                            1 << (23 - kMinFractionalBits), farthest));
  }
  const int degree = std::clamp(options.sh_degree, 0, 3);
  if (options.progress) options.progress->set_total(2 * n);  // each splat quantised, then compressed

  const Layout layout{static_cast<std::size_t>(n), kCoefficients[degree]};
  std::vector<std::uint8_t> data(kHeaderBytes + layout.total());
  std::memcpy(data.data(), &kMagic, 4);
  std::memcpy(data.data() + 4, &kVersion, 4);
  const auto count32 = static_cast<std::uint32_t>(n);
  std::memcpy(data.data() + 8, &count32, 4);
  data[12] = static_cast<std::uint8_t>(degree);
  data[13] = static_cast<std::uint8_t>(bits);
  data[14] = 0;  // flags: not known to be trained with antialiasing
  data[15] = 0;

  const float position_scale = std::ldexp(1.0f, bits);
  for (std::size_t start = 0; start < n; start += kBlockSplats) {
    if (cancelled(options)) return fail(kCancelledText);
    const std::size_t end = std::min<std::size_t>(n, start + kBlockSplats);
    for (std::size_t i = start; i < end; ++i) pack_splat(gaussians[i], i, layout, position_scale, data.data() + kHeaderBytes);
    count(options, end - start);
  }

  Gzip gzip;
  if (!gzip.ok()) return fail("cannot start the gzip compressor");
  std::uint64_t counted = 0;
  for (std::size_t offset = 0;;) {
    if (cancelled(options)) return fail(kCancelledText);
    const std::size_t size = std::min(kDeflateChunk, data.size() - offset);
    const bool last = offset + size == data.size();
    auto put = gzip.put(data.data() + offset, size, last, sink);
    if (!put) return put;
    offset += size;
    // Splats counted by the share of the bytes compressed so far.
    const std::uint64_t done = static_cast<std::uint64_t>(static_cast<double>(n) * static_cast<double>(offset) / static_cast<double>(data.size()));
    count(options, done - counted);
    counted = done;
    if (last) return std::monostate{};
  }
}

}  // namespace

Result write_spz(const Gaussians& gaussians, const SceneWriteOptions& options, ByteSink& sink) {
  try {
    return write(gaussians, options, sink);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to write the SPZ file");
  }
}

}  // namespace brisa
