// parse_spz: the two containers (gzip, zstd with a table of contents), the
// size checks and the attribute decoding shared by all versions.
#include "brisa/scene/spz_reader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/splat_decode.h"
#include "platform/log.h"

namespace brisa {
namespace {

using namespace splat_decode;
using Result = qorm::Expected<Gaussians, ViewerError>;

using K = ViewerError::Kind;
Result fail(ViewerError error) { return qorm::unexpected(std::move(error)); }

// The bytes 4E 47 53 50 as a little-endian load sees them.
constexpr std::uint32_t kMagic = 0x5053474e;  // "NGSP"
constexpr int kStreamCount = 6;               // positions, alphas, colours, scales, rotations, SH

// The fields both containers share; parse_v4 and parse_gzip read them from the same offsets, 4, 8,
// 12 and 13.
struct Header {
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  std::uint8_t sh_degree = 0;
  std::uint8_t fractional_bits = 0;
};

// Coefficients per channel without the constant term: (degree + 1)^2 - 1, so degree 3 gives 15.
// The index is not checked here; check_header must have accepted the degree first.
int coefficients_for(int degree) {
  constexpr std::array<int, 5> kCoefficients = {0, 3, 8, 15, 24};
  return kCoefficients[degree];
}

// Bytes of each attribute stream for `h`, in stream order.
std::array<std::uint64_t, kStreamCount> stream_sizes(const Header& h) {
  // Widened to 64 bits because the products outgrow 32: 2^28 splats at degree 4 take 72 x 2^28
  // bytes of SH alone.
  const std::uint64_t n = h.count;
  // Ten splats of version 3 at degree 1 give 90, 10, 30, 30, 40 and 90 bytes. Only version 2
  // stores a rotation in 3 bytes.
  return {n * 9, n, n * 3, n * 3, n * (h.version == 2 ? 3 : 4), n * 3 * coefficients_for(h.sh_degree)};
}

// Must pass before stream_sizes or decode is called: the degree indexes a five-entry table, the
// fractional bits become a shift count, and the splat count sets the sizes to allocate.
std::optional<ViewerError> check_header(const Header& h, std::uint64_t max_splats) {
  if (h.sh_degree > 4) return ViewerError(K::SpzShDegree, h.sh_degree);
  if (h.fractional_bits > 23) return ViewerError(K::SpzFractionalBits, h.fractional_bits);
  if (h.count > kMaxSplats) return ViewerError(K::SpzTooManySplats, h.count);
  if (h.count > max_splats) return ViewerError(K::TooManySplats, h.count, max_splats);
  return std::nullopt;
}

// A gzip stream inflated step by step: the output grows only as data
// arrives, never past the limit set by the caller.
class Gunzip {
 public:
  explicit Gunzip(std::span<const std::byte> in) {
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    // zlib keeps this pointer between calls, so the input must outlive the object. The cast only
    // satisfies its non-const field.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  }
  ~Gunzip() {
    if (ok_) inflateEnd(&z_);
  }
  // A copy would share zlib's internal state and release it twice.
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Inflates until `out` holds `limit` bytes or the stream ends.
  std::optional<ViewerError> fill(std::vector<std::byte>& out, std::uint64_t limit) {
    if (!ok_) return ViewerError(K::SpzGzipStart);
    // `limit` is the total size of `out`, not an amount to add. A later call with a higher limit
    // therefore carries on where the previous one stopped.
    while (out.size() < limit && !ended_) {
      const std::size_t old = out.size();
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(limit - old, 1 << 20));
      out.resize(old + step);
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
      z_.avail_out = static_cast<uInt>(step);
      const int status = inflate(&z_, Z_NO_FLUSH);
      // Cuts off the part of the step that inflate did not fill, before any status is examined.
      out.resize(old + step - z_.avail_out);
      if (status == Z_STREAM_END) {
        // Reaching the end below the limit is not an error here; callers compare the size
        // themselves.
        ended_ = true;
      } else if (status == Z_BUF_ERROR && z_.avail_in == 0) {
        // No progress was possible and no input is left, yet the stream has not reached its end.
        return ViewerError(K::SpzGzipTruncated);
      } else if (status != Z_OK) {
        return z_.msg ? ViewerError(K::SpzGzipCorruptBecause, z_.msg) : ViewerError(K::SpzGzipCorrupt);
      }
    }
    return std::nullopt;
  }
  bool ended() const { return ended_; }

 private:
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
};

// Decompresses one zstd stream that must yield exactly `size` bytes; the
// output grows only as data arrives.
std::optional<std::string> unzstd(std::span<const std::byte> in, std::uint64_t size, std::vector<std::byte>& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return std::string("cannot start the zstd decoder");
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::size_t pending = 1;
  while (out.size() <= size) {
    const std::size_t old = out.size();
    // Room for one byte beyond `size` exposes a stream that is too long: for 100 expected bytes, a
    // 101st ends the loop and is reported as "more".
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size + 1 - old, 1 << 20));
    out.resize(old + step);
    ZSTD_outBuffer output{out.data() + old, step, 0};
    const std::size_t consumed = input.pos;
    pending = ZSTD_decompressStream(ctx.get(), &output, &input);
    out.resize(old + output.pos);
    if (ZSTD_isError(pending)) return std::string(ZSTD_getErrorName(pending));
    // Zero means a frame is complete. If input remains, another frame may follow, so the loop goes
    // on.
    if (pending == 0 && input.pos == input.size) break;
    if (output.pos == 0 && input.pos == consumed) break;  // no progress: the data ended
  }
  if (out.size() != size) return "it holds " + std::string(out.size() > size ? "more" : "fewer") + " than " + count_text(size) + " bytes";
  // The byte count can be right while the frame's ending is still missing.
  if (pending != 0) return std::string("the stream is truncated");
  return std::nullopt;
}

// Turns the attribute streams into splats.
Gaussians decode(const Header& h, const std::array<std::span<const std::byte>, kStreamCount>& s) {
  // Each attribute lies in its own stream, so splat i is gathered from six places. Nothing is
  // bounds-checked here: the spans must have the lengths stream_sizes gives for `h`.
  const int coefficients = coefficients_for(h.sh_degree);
  // Positions are fixed-point: with 12 fractional bits, the raw value 6144 becomes 6144 / 4096 =
  // 1.5.
  const float position_scale = 1.0f / static_cast<float>(1u << h.fractional_bits);
  const float root_half = std::sqrt(0.5f);
  Gaussians out;
  out.reserve(h.count);
  for (std::size_t i = 0; i < h.count; ++i) {
    PlySplatRecord r;
    auto& f = r.values;
    for (int a = 0; a < 3; ++a) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(s[0].data() + 9 * i + 3 * a);
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Extends the sign of the 24-bit value: 0xFFFFFF becomes 16777215 - 16777216 = -1.
      if (v & 0x800000) v -= 0x1000000;
      f[PlySplatRecord::kX + a] = static_cast<float>(v) * position_scale;
      const auto colour = static_cast<std::uint8_t>(s[2][3 * i + a]);
      f[PlySplatRecord::kFdc + a] = (static_cast<float>(colour) / 255.0f - 0.5f) / 0.15f;
      const auto scale = static_cast<std::uint8_t>(s[3][3 * i + a]);
      // Covers -10 (byte 0) to 5.9375 (byte 255) in steps of 1/16.
      f[PlySplatRecord::kScale + a] = static_cast<float>(scale) / 16.0f - 10.0f;
    }
    f[PlySplatRecord::kOpacity] = logit(static_cast<float>(static_cast<std::uint8_t>(s[1][i])) / 255.0f);

    float q[4];  // x, y, z, w
    if (h.version == 2) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) {
        q[k] = static_cast<float>(static_cast<std::uint8_t>(s[4][3 * i + k])) / 127.5f - 1.0f;
        sum += q[k] * q[k];
      }
      // w is not stored but follows from unit length, taken as non-negative. Rounding can push the
      // sum above 1, and without the max the root would be NaN.
      q[3] = std::sqrt(std::max(0.0f, 1.0f - sum));
    } else {
      std::uint32_t word = load<std::uint32_t>(s[4].data() + 4 * i);
      // The top two bits name the omitted component. They are read before the loop, which shifts
      // the word.
      const std::uint32_t largest = word >> 30;
      float sum = 0.0f;
      // The lowest ten bits belong to the last stored component, so k runs downwards. With w
      // omitted, z is in bits 0-9, y in 10-19 and x in 20-29.
      for (int k = 3; k >= 0; --k) {
        if (static_cast<std::uint32_t>(k) == largest) continue;
        // Nine bits of magnitude and one of sign. In a unit quaternion only the largest component
        // can exceed sqrt(1/2), so 511 stands for that value.
        const float magnitude = static_cast<float>(word & 511) / 511.0f * root_half;
        q[k] = (word & 512) ? -magnitude : magnitude;
        sum += q[k] * q[k];
        word >>= 10;
      }
      q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    }
    // The PLY fields start with w, whereas `q` ends with it.
    f[PlySplatRecord::kRot] = q[3];
    for (int k = 0; k < 3; ++k) f[PlySplatRecord::kRot + 1 + k] = q[k];

    // The stride counts all stored coefficients, 72 bytes per splat at degree 4, although only the
    // first 15 per channel are used. At degree 0 the loop does not run and the empty span is not
    // read.
    const std::byte* sh = s[5].data() + static_cast<std::size_t>(3 * coefficients) * i;
    for (int k = 0; k < std::min(coefficients, 15); ++k) {
      for (int c = 0; c < 3; ++c) {
        // The stream interleaves the channels within each coefficient; set_rest regroups them by
        // channel.
        set_rest(r, c, k, (static_cast<float>(static_cast<std::uint8_t>(sh[3 * k + c])) - 128.0f) / 128.0f);
      }
    }
    out.push_back(to_gaussian(r));
  }
  return out;
}

// Reads an uncompressed 32-byte header, then a table of 16-byte entries at `toc`, each with a
// compressed and an uncompressed size. The zstd streams follow the table back to back.
Result parse_v4(std::span<const std::byte> bytes, std::uint64_t max_splats) {
  if (bytes.size() < 32) return fail(ViewerError(K::SpzHeaderShort));
  Header h;
  h.version = load<std::uint32_t>(bytes.data() + 4);
  h.count = load<std::uint32_t>(bytes.data() + 8);
  h.sh_degree = static_cast<std::uint8_t>(bytes[12]);
  h.fractional_bits = static_cast<std::uint8_t>(bytes[13]);
  const auto streams = static_cast<std::uint8_t>(bytes[15]);
  const std::uint32_t toc = load<std::uint32_t>(bytes.data() + 16);
  if (h.version != 4) return fail(ViewerError(K::SpzZstdVersion, h.version));
  if (auto bad = check_header(h, max_splats)) return fail(std::move(*bad));
  // Without SH coefficients the sixth stream may be absent. Streams beyond those needed are
  // accepted and ignored.
  const int needed = h.sh_degree == 0 ? kStreamCount - 1 : kStreamCount;
  if (streams < needed) return fail(ViewerError(K::SpzStreamCount, streams, needed));
  // `toc` is compared with the size before the subtraction, which would otherwise wrap around.
  if (toc < 32 || toc > bytes.size() || (bytes.size() - toc) / 16 < streams) {
    return fail(ViewerError(K::SpzTocOutside, toc));
  }
  const auto sizes = stream_sizes(h);
  // Data begins after the entries of all declared streams, not just the needed ones: `toc` 32 with
  // 6 streams gives 128.
  std::uint64_t offset = toc + 16ull * streams;
  std::array<std::vector<std::byte>, kStreamCount> data;
  std::array<std::span<const std::byte>, kStreamCount> spans;
  for (int k = 0; k < needed; ++k) {
    const auto compressed = load<std::uint64_t>(bytes.data() + toc + 16 * k);
    const auto uncompressed = load<std::uint64_t>(bytes.data() + toc + 16 * k + 8);
    // The size must follow from the splat count, so a false one is refused before anything is
    // inflated.
    if (uncompressed != sizes[k]) {
      return fail(ViewerError(K::SpzStreamSize, k, uncompressed, sizes[k], h.count));
    }
    // The subtraction cannot wrap: the table check puts `offset` within the file, and it grows
    // only by sizes that passed this test.
    if (compressed > bytes.size() - offset) {
      return fail(ViewerError(K::SpzStreamPastEnd, k, compressed));
    }
    if (auto error = unzstd(bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(compressed)),
                            uncompressed, data[k])) {
      return fail(ViewerError(K::SpzStreamDecompress, k, *error));
    }
    spans[k] = data[k];
    offset += compressed;
  }
  qorm::log::get("brisa::gaussian")->info("Reading SPZ format with {} Gaussians", h.count);
  return decode(h, spans);
}

// Inflates the 16-byte header first and judges it, so a bad count is refused before the bulk of
// the data is expanded. The same Gunzip then continues with the rest.
Result parse_gzip(std::span<const std::byte> bytes, std::uint64_t max_splats) {
  Gunzip gunzip(bytes);
  std::vector<std::byte> data;
  if (auto error = gunzip.fill(data, 16)) return fail(std::move(*error));
  // A stream that ends early gives no error from fill, only fewer bytes.
  if (data.size() < 16) return fail(ViewerError(K::SpzGzipHeaderShort));
  if (load<std::uint32_t>(data.data()) != kMagic) return fail(ViewerError(K::SpzGzipMagic));
  Header h;
  h.version = load<std::uint32_t>(data.data() + 4);
  h.count = load<std::uint32_t>(data.data() + 8);
  h.sh_degree = static_cast<std::uint8_t>(data[12]);
  h.fractional_bits = static_cast<std::uint8_t>(data[13]);
  if (h.version == 4) return fail(ViewerError(K::SpzVersion4InGzip));
  if (h.version != 2 && h.version != 3) {
    return fail(ViewerError(K::SpzVersion, h.version));
  }
  if (auto bad = check_header(h, max_splats)) return fail(std::move(*bad));
  const auto sizes = stream_sizes(h);
  // `data` still includes the header, so the total starts at 16: ten version 3 splats at degree 1
  // need 16 + 290 = 306 bytes.
  std::uint64_t total = 16;
  for (const auto size : sizes) total += size;
  // One byte more than needed tells a stream that holds too much.
  if (auto error = gunzip.fill(data, total + 1)) return fail(std::move(*error));
  if (data.size() != total) {
    return fail(ViewerError(K::SpzGzipSize, data.size() > total ? "more" : "fewer", total, h.count));
  }
  std::array<std::span<const std::byte>, kStreamCount> spans;
  // The streams follow the header without gaps. The spans point into `data`, which must not change
  // until decode returns.
  std::size_t offset = 16;
  for (int k = 0; k < kStreamCount; ++k) {
    spans[k] = std::span<const std::byte>(data).subspan(offset, static_cast<std::size_t>(sizes[k]));
    offset += static_cast<std::size_t>(sizes[k]);
  }
  qorm::log::get("brisa::gaussian")->info("Reading SPZ format with {} Gaussians", h.count);
  return decode(h, spans);
}

}  // namespace

bool has_spz_signature(std::span<const std::byte> head) {
  if (head.size() >= 4 && load<std::uint32_t>(head.data()) == kMagic) return true;
  return head.size() >= 2 && head[0] == std::byte{0x1f} && head[1] == std::byte{0x8b};
}

qorm::Expected<Gaussians, ViewerError> parse_spz(std::span<const std::byte> bytes, std::uint64_t max_splats) {
  try {
    // The magic is tested first because has_spz_signature accepts both containers. In the gzip
    // form the magic appears only after inflating.
    if (bytes.size() >= 4 && load<std::uint32_t>(bytes.data()) == kMagic) return parse_v4(bytes, max_splats);
    if (!has_spz_signature(bytes)) return fail(ViewerError(K::SpzNoSignature));
    return parse_gzip(bytes, max_splats);
  } catch (const std::bad_alloc&) {
    // Turns a failed allocation in either container's reader into an ordinary error value.
    return qorm::unexpected(ViewerError(ViewerError::Kind::OutOfMemory));
  }
}

}  // namespace brisa
