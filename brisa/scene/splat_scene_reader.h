// Reading a splat scene in any of the formats the program opens: the choice
// of reader by the file's content, or by its extension where the content
// has no signature.
#pragma once
#include <string_view>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/viewer_error.h"
#include "platform/expected.h"

namespace brisa {

enum class SplatFormat { Ply, CompressedPly, Spz, Sog, Splat };

// The name used in messages: "PLY", "Compressed PLY", "SPZ", "SOG", "SPLAT".
std::string_view splat_format_name(SplatFormat format);

struct SplatSceneError {
  SplatFormat format;  // the reader that failed
  ViewerError error;
};

// Reads the scene from `source`, positioned at the start of the file, whose
// name ends in `extension` (with the dot, any case: ".spz"; empty if none).
//
// Choice of reader, first match:
// 1. the data starts with "ply" and a line end: a PLY header; when it has
//    the compressed layout (is_compressed_ply) parse_compressed_ply, else
//    parse_splat_ply from the first byte (a header that does not parse also
//    goes to parse_splat_ply, which reports it);
// 2. the magic "NGSP" or the gzip signature: parse_spz;
// 3. the zip signature "PK\3\4": parse_sog;
// 4. by extension: ".spz" parse_spz, ".sog" parse_sog, ".splat" parse_splat;
// 5. anything else: parse_splat_ply, as before other formats were known.
// SPZ and SOG files are read into memory whole (they are compressed); the
// other readers stream through an 8192-byte buffered reader. A file chosen
// by extension alone that lacks the format's signature is refused from its
// first bytes ("neither the magic NGSP nor a gzip stream", "not a readable
// zip archive (Not a zip archive)"), and an SPZ file larger than 128 bytes
// per splat it may hold (plus 1 MiB) from its size (FileTooLarge).
//
// `max_splats`: the most splats the caller can hold (the device's capacity,
// or what the machine's memory takes); a file declaring more is refused with
// TooManySplats before its splats are allocated or inflated. A failed
// allocation anywhere gives the out-of-memory error of the format read.
qorm::Expected<Gaussians, SplatSceneError> read_splat_scene(ByteSource& source, std::string_view extension,
                                                            std::uint64_t max_splats = kNoSplatLimit);

// The same read, the splats packed into `storage` (see PackedStorage):
// PLY files of the plain layout are packed as they are read
// (parse_splat_ply_packed); the other formats are read whole, then packed,
// and their loaded splats released. The same errors as read_splat_scene,
// and a storage that fails gives that format's out-of-memory error.
// Returns the splat count.
qorm::Expected<std::uint64_t, SplatSceneError> read_splat_scene_packed(ByteSource& source, std::string_view extension,
                                                                      const PackedStorage& storage,
                                                                      std::uint64_t max_splats = kNoSplatLimit);

// The format read_splat_scene would pick for a file whose first bytes are
// `head` (at least 8 when the file has them) and whose name ends in
// `extension`; Ply stands for both PLY readers.
SplatFormat guess_splat_format(std::span<const std::byte> head, std::string_view extension);

}  // namespace brisa
