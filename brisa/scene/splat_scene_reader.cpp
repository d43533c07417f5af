// read_splat_scene: a source that can replay its first bytes, the choice of
// reader and the whole-file read of the compressed containers.
#include "brisa/scene/splat_scene_reader.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "brisa/scene/compressed_ply_reader.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/ply_header.h"
#include "brisa/scene/ply_splat_reader.h"
#include "brisa/scene/sog_reader.h"
#include "brisa/scene/splat_decode.h"
#include "brisa/scene/splat_reader.h"
#include "brisa/scene/spz_reader.h"

namespace brisa {
namespace {

using Result = qorm::Expected<Gaussians, SplatSceneError>;

// Records what is read from `inner` until rewind(), then plays it back
// before reading on: the PLY header can be read to pick a reader and the
// chosen reader still starts at the first byte.
class ReplaySource final : public ByteSource {
 public:
  explicit ReplaySource(ByteSource& inner) : inner_(inner) {}

  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override {
    if (pos_ < kept_.size()) {
      const std::size_t n = std::min(dst.size(), kept_.size() - pos_);
      std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(pos_), n, dst.begin());
      pos_ += n;
      return n;
    }
    if (!recording_ && !kept_.empty()) {
      kept_.clear();  // played back in full: no longer needed
      kept_.shrink_to_fit();
      pos_ = 0;
    }
    auto got = inner_.read(dst);
    if (got && recording_) {
      kept_.insert(kept_.end(), dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(*got));
      pos_ = kept_.size();
    }
    return got;
  }
  std::optional<std::uint64_t> remaining() const override {
    const auto rest = inner_.remaining();
    if (!rest) return std::nullopt;
    return *rest + (kept_.size() - pos_);
  }
  // Starts again at the first byte; with `record_more` false nothing more
  // is recorded from now on.
  void rewind(bool record_more = false) {
    pos_ = 0;
    recording_ = record_more;
  }

 private:
  ByteSource& inner_;
  std::vector<std::byte> kept_;
  std::size_t pos_ = 0;
  bool recording_ = true;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool starts_ply(std::span<const std::byte> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  return text.starts_with("ply\n") || text.starts_with("ply\r\n");
}

// Reads everything left in `reader`.
qorm::Expected<std::vector<std::byte>, std::string> read_all(BufferedReader& reader) {
  std::vector<std::byte> out;
  if (const auto rest = reader.remaining()) out.reserve(static_cast<std::size_t>(*rest));
  for (;;) {
    const auto buffered = reader.buffered();
    if (!buffered.empty()) {
      out.insert(out.end(), buffered.begin(), buffered.end());
      reader.consume(buffered.size());
      continue;
    }
    auto got = reader.refill();
    if (!got) return qorm::unexpected(std::move(got).error());
    if (*got == 0) return out;
  }
}

Result tagged(SplatFormat format, qorm::Expected<Gaussians, ViewerError> result) {
  if (!result) return qorm::unexpected(SplatSceneError{format, std::move(result).error()});
  return std::move(result).value();
}

// Most bytes an SPZ file of `splats` splats can take: 92 bytes per splat
// before compression at SH degree 4, with room for incompressible data and
// the containers' overhead.
std::uint64_t spz_file_bound(std::uint64_t splats) { return 128 * splats + (std::uint64_t{1} << 20); }

template <class Parse>
Result whole_file(SplatFormat format, BufferedReader& reader, Parse parse) {
  auto bytes = read_all(reader);
  if (!bytes) return qorm::unexpected(SplatSceneError{format, ViewerError::io(std::move(bytes).error())});
  return tagged(format, parse(std::span<const std::byte>(*bytes)));
}

}  // namespace

std::string_view splat_format_name(SplatFormat format) {
  switch (format) {
    case SplatFormat::Ply: return "PLY";
    case SplatFormat::CompressedPly: return "Compressed PLY";
    case SplatFormat::Spz: return "SPZ";
    case SplatFormat::Sog: return "SOG";
    case SplatFormat::Splat: return "SPLAT";
  }
  return "PLY";
}

SplatFormat guess_splat_format(std::span<const std::byte> head, std::string_view extension) {
  if (starts_ply(head)) return SplatFormat::Ply;
  if (has_spz_signature(head)) return SplatFormat::Spz;
  if (has_zip_signature(head)) return SplatFormat::Sog;
  const std::string ext = lower(extension);
  if (ext == ".spz") return SplatFormat::Spz;
  if (ext == ".sog") return SplatFormat::Sog;
  if (ext == ".splat") return SplatFormat::Splat;
  return SplatFormat::Ply;
}

namespace {

// The reader choice of read_splat_scene; plain PLY files go to `ply`. The
// format read is left in `chosen`.
template <class Ply>
Result read_scene(ByteSource& source, std::string_view extension, Ply ply, std::uint64_t max_splats,
                  SplatFormat& chosen) {
  try {
    ReplaySource replay(source);
    std::byte head_bytes[8];
    std::size_t head_size = 0;
    while (head_size < sizeof head_bytes) {
      auto got = replay.read(std::span(head_bytes).subspan(head_size));
      if (!got) return qorm::unexpected(SplatSceneError{SplatFormat::Ply, ViewerError::io(std::move(got).error())});
      if (*got == 0) break;
      head_size += *got;
    }
    const std::span<const std::byte> head(head_bytes, head_size);
    const SplatFormat format = guess_splat_format(head, extension);
    chosen = format;

    if (format == SplatFormat::Ply && starts_ply(head)) {
      replay.rewind(true);
      BufferedReader probe(replay);
      const auto header = read_ply_header(probe);
      replay.rewind();
      BufferedReader reader(replay);
      if (header && is_compressed_ply(*header)) {
        chosen = SplatFormat::CompressedPly;
        return tagged(SplatFormat::CompressedPly, parse_compressed_ply(reader, max_splats));
      }
      return ply(reader);
    }
    // The compressed containers are read whole: a file named so without
    // their signature is refused from its first bytes, and an SPZ file
    // larger than the splats it may hold could need, from its size.
    auto refuse = [format](ViewerError error) { return qorm::unexpected(SplatSceneError{format, std::move(error)}); };
    if (format == SplatFormat::Spz) {
      if (!has_spz_signature(head)) return refuse(ViewerError(ViewerError::Kind::SpzNoSignature));
      const std::uint64_t splats = std::min(max_splats, splat_decode::kMaxSplats);
      const auto size = replay.remaining();
      if (size && *size > spz_file_bound(splats)) return refuse(ViewerError(ViewerError::Kind::FileTooLarge, *size, splats));
    }
    if (format == SplatFormat::Sog && !has_zip_signature(head)) {
      return refuse(ViewerError(ViewerError::Kind::SogNotZip, "Not a zip archive"));
    }
    replay.rewind();
    BufferedReader reader(replay);
    const auto bounded = [max_splats](auto parse) {
      return [parse, max_splats](std::span<const std::byte> bytes) { return parse(bytes, max_splats); };
    };
    switch (format) {
      case SplatFormat::Spz: return whole_file(format, reader, bounded(parse_spz));
      case SplatFormat::Sog: return whole_file(format, reader, bounded(parse_sog));
      case SplatFormat::Splat: return tagged(format, parse_splat(reader, max_splats));
      default: return ply(reader);
    }
  } catch (const std::bad_alloc&) {
    return qorm::unexpected(SplatSceneError{chosen, ViewerError(ViewerError::Kind::OutOfMemory)});
  }
}

}  // namespace

qorm::Expected<Gaussians, SplatSceneError> read_splat_scene(ByteSource& source, std::string_view extension,
                                                            std::uint64_t max_splats) {
  SplatFormat chosen = SplatFormat::Ply;
  return read_scene(
      source, extension,
      [max_splats](BufferedReader& reader) { return tagged(SplatFormat::Ply, parse_splat_ply(reader, max_splats)); },
      max_splats, chosen);
}

qorm::Expected<std::uint64_t, SplatSceneError> read_splat_scene_packed(ByteSource& source, std::string_view extension,
                                                                      const PackedStorage& storage,
                                                                      std::uint64_t max_splats) {
  std::optional<std::uint64_t> packed;  // set when the PLY reader packed as it read
  SplatFormat chosen = SplatFormat::Ply;
  auto splats = read_scene(
      source, extension,
      [&](BufferedReader& reader) -> Result {
        auto count = parse_splat_ply_packed(reader, storage, max_splats);
        if (!count) return qorm::unexpected(SplatSceneError{SplatFormat::Ply, std::move(count).error()});
        packed = *count;
        return Gaussians{};
      },
      max_splats, chosen);
  if (!splats) return qorm::unexpected(std::move(splats).error());
  if (packed) return *packed;
  // Another format: its splats were loaded whole; pack them, then let go.
  Gaussians loaded = std::move(*splats);
  std::span<PackedGaussian> out;
  try {
    out = storage(loaded.size());
  } catch (const std::bad_alloc&) {
  }
  if (out.size() != loaded.size()) {
    return qorm::unexpected(SplatSceneError{chosen, ViewerError(ViewerError::Kind::OutOfMemory)});
  }
  for (std::size_t i = 0; i < loaded.size(); ++i) out[i] = pack_gaussian(loaded[i]);
  return static_cast<std::uint64_t>(loaded.size());
}

}  // namespace brisa
