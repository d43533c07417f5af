// write_splat: 32-byte records, no header (splat_reader.h describes them).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_decode.h"
#include "brisa/scene/write_pieces.h"

namespace brisa {
namespace {

// A quaternion component in [-1, 1] as the byte q * 128 + 128, rounded.
std::uint8_t rotation_byte(float q) {
  // -1 gives 0, 0 gives 128, and 1 gives 256, which the clamp lowers to 255.
  const float b = std::round(q * 128.0f + 128.0f);
  // NaN passes through std::clamp unchanged and has no defined conversion to an integer, so it is
  // replaced by 128, which reads back as 0.
  return static_cast<std::uint8_t>(std::isnan(b) ? 128.0f : std::clamp(b, 0.0f, 255.0f));
}

}  // namespace

qorm::Expected<std::monostate, std::string> write_splat(const Gaussians& gaussians, const SceneWriteOptions& options,
                                                        ByteSink& sink) {
  // Checked before the first byte goes out, so a refused scene leaves the sink untouched.
  if (gaussians.size() > splat_decode::kMaxSplats) {
    return qorm::unexpected("SPLAT holds at most " + splat_decode::count_text(splat_decode::kMaxSplats) +
                            " splats that this program reads back; the scene has " +
                            splat_decode::count_text(gaussians.size()));
  }
  WritePieces out(sink, options.progress, gaussians.size());
  for (const Gaussian& g : gaussians) {
    // The order of the appends is the file layout and must match the offsets that parse_splat
    // decodes.
    out.append_value(g.position);
    out.append_value(g.scale);
    out.append_value(g.color);
    // The scene keeps the quaternion as x, y, z, w while the record starts with w, hence index 3
    // first.
    const std::array<std::uint8_t, 4> rotation = {rotation_byte(g.rotation[3]), rotation_byte(g.rotation[0]),
                                                  rotation_byte(g.rotation[1]), rotation_byte(g.rotation[2])};
    out.append_value(rotation);
    // Reported after each whole record; an error stops the writing at once.
    if (auto done = out.splats_done(1); !done) return done;
  }
  return out.finish();
}

}  // namespace brisa
