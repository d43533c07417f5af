// parse_splat: record count from the size, then one record at a time.
#include "brisa/scene/splat_reader.h"

#include <array>
#include <new>

#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/splat_decode.h"
#include "platform/log.h"

namespace brisa {
namespace {

using namespace splat_decode;
using Result = qorm::Expected<Gaussians, ViewerError>;

Result fail(ViewerError error) { return qorm::unexpected(std::move(error)); }

constexpr std::size_t kRecord = 32;

// Offsets within the 32 bytes: position at 0, scale at 12, colour at 24, rotation at 28.
Gaussian decode(const std::byte* p) {
  PlySplatRecord r;
  auto& f = r.values;
  for (int a = 0; a < 3; ++a) f[PlySplatRecord::kX + a] = load<float>(p + 4 * a);
  for (int k = 0; k < 4; ++k) {
    // Byte 128 becomes 0, byte 0 becomes -1 and byte 255 becomes about 0.992.
    f[PlySplatRecord::kRot + k] = (static_cast<float>(static_cast<std::uint8_t>(p[28 + k])) - 128.0f) / 128.0f;
  }
  Gaussian g = to_gaussian(r);
  // Scale and colour are set after to_gaussian because they replace what the conversion put there;
  // set earlier, they would be overwritten.
  for (int a = 0; a < 3; ++a) g.scale[a] = load<float>(p + 12 + 4 * a);
  for (int c = 0; c < 4; ++c) g.color[c] = static_cast<std::uint8_t>(p[24 + c]);
  return g;
}

}  // namespace

qorm::Expected<Gaussians, ViewerError> parse_splat(BufferedReader& reader, std::uint64_t max_splats) {
  try {
    Gaussians out;
    const auto available = reader.remaining();
    if (available) {
      // With 69 bytes left, 69 % 32 = 5 and 69 / 32 = 2: two whole records and 5 bytes of a third.
      if (*available % kRecord != 0) {
        return fail(ViewerError(ViewerError::Kind::SplatPartialRecord, *available % kRecord, *available / kRecord));
      }
      if (*available / kRecord > kMaxSplats) return fail(ViewerError(ViewerError::Kind::SplatTooManyRecords, *available / kRecord));
      if (*available / kRecord > max_splats) {
        return fail(ViewerError(ViewerError::Kind::TooManySplats, *available / kRecord, max_splats));
      }
      out.reserve(static_cast<std::size_t>(*available / kRecord));
      qorm::log::get("brisa::gaussian")->info("Reading SPLAT format with {} Gaussians", *available / kRecord);
    }
    std::array<std::byte, kRecord> record;
    for (;;) {
      // A short first read means the end of the data, or a cut record.
      std::size_t got = 0;
      // A record may straddle two buffer fills, so it is gathered in pieces until all 32 bytes are
      // there.
      while (got < kRecord) {
        const auto buffered = reader.buffered();
        if (buffered.empty()) {
          // Asking for a single byte keeps `got` exact: when the data ends here, it is the number
          // of bytes the record really had. Other errors are I/O failures.
          if (auto error = reader.read_exact(std::span(record).subspan(got, 1))) {
            if (error != kUnexpectedEndText) return fail(ViewerError::io(std::move(*error)));
            break;
          }
          ++got;
          continue;
        }
        const std::size_t n = std::min(buffered.size(), kRecord - got);
        std::copy_n(buffered.begin(), n, record.begin() + got);
        reader.consume(n);
        got += n;
      }
      // Ending exactly between two records is the normal finish.
      if (got == 0) break;
      if (got < kRecord) {
        return fail(ViewerError(ViewerError::Kind::SplatPartialRecord, got, out.size()));
      }
      // Repeated for each record because a source of unknown length skipped the checks above.
      // Exactly `max_splats` records still pass; the next one fails.
      if (out.size() >= kMaxSplats) return fail(ViewerError(ViewerError::Kind::SplatMoreRecords));
      if (out.size() >= max_splats) return fail(ViewerError(ViewerError::Kind::TooManySplats, out.size() + 1, max_splats));
      out.push_back(decode(record.data()));
    }
    return out;
  } catch (const std::bad_alloc&) {
    return fail(ViewerError(ViewerError::Kind::OutOfMemory));
  }
}

}  // namespace brisa
