// The splat module's error value: what went wrong while reading a scene or
// creating the Viewer. One kind per meaning, the variable parts as details,
// and the display text of every kind in one table (viewer_error.cpp).
#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisa {

// The `max_splats` of the readers when the caller sets no bound of its own
// (the readers' fixed bounds still hold).
inline constexpr std::uint64_t kNoSplatLimit = UINT64_MAX;

class ViewerError {
 public:
  // Details in brackets, in the order the constructor takes them.
  enum class Kind {
    Io,                          // [text] a source's read failure or the PLY header's diagnostic, shown as is
    InvalidUtf8,                 // a PLY text line is not UTF-8
    UnexpectedEnd,               // the data ends before what the header declares
    OutOfMemory,                 // allocating the splats failed
    VertexNotFound,              // the PLY has no "vertex" element
    VertexPropertyNotFound,      // [name] an ASCII value did not parse
    CompressedPlyInSplatReader,  // the compressed layout reached the plain PLY reader
    RestPropertyCount,           // [count] f_rest properties not 0, 9, 24 or 45
    RestPropertyOutOfRange,      // [largest index, count] an f_rest_<k> with k >= count
    LeadingElementInAscii,       // [element] a non-empty element before vertex in an ASCII file
    LeadingElementWithList,      // [element, property] a list property before vertex
    VertexListProperty,          // [property] a list property in the vertex element
    VertexWithoutProperties,     // [count] vertices declared, no properties
    VertexDataOverflow,          // [count, row bytes] the body size overflows 64 bits
    OutOfMemoryReadingVertices,  // [count] allocating the PLY's vertices failed
    OutOfMemoryReadingSplats,    // [count] allocating a compressed PLY's splats failed
    SplatPartialRecord,          // [bytes, record] a SPLAT file ends inside a 32-byte record
    SplatTooManyRecords,         // [records] a SPLAT file's size holds more records than accepted
    SplatMoreRecords,            // a SPLAT stream of unknown size goes past the accepted records
    // The compressed PLY layout (chunk, vertex, sh).
    CplyEncoding,                // [encoding keyword] not binary_little_endian
    CplyElementsMissing,         // no chunk element or no vertex packed_position
    CplyElementOrder,            // [first element] not chunk, vertex, sh
    CplyListProperty,            // [property, element]
    CplyChunkPropertyMissing,    // [property]
    CplyChunkPropertyType,       // [property] not float
    CplyVertexPropertyMissing,   // [property]
    CplyVertexPropertyType,      // [property] not uint
    CplyShPropertyCount,         // [count] not 3 per coefficient up to 45
    CplyShProperty,              // [index, found name] not uchar f_rest_<index>
    CplyShRows,                  // [sh rows, splats] the counts differ
    CplyTooManySplats,           // [count]
    CplyTooFewChunks,            // [splats, chunk rows, chunk rows needed]
    CplyTooManyChunks,           // [chunk rows]
    CplyBodyShort,               // [bytes needed, bytes left] the file is shorter than the elements
    CplyElementRead,             // [element, read failure text]
    // SPZ (gzip versions 2 and 3, zstd version 4).
    SpzShDegree,                 // [degree] above 4
    SpzFractionalBits,           // [bits] above 23
    SpzTooManySplats,            // [count]
    SpzGzipStart,                // zlib could not start
    SpzGzipTruncated,
    SpzGzipCorrupt,
    SpzGzipCorruptBecause,       // [zlib's reason]
    SpzHeaderShort,
    SpzZstdVersion,              // [version] not 4 in an NGSP file
    SpzStreamCount,              // [streams, needed]
    SpzTocOutside,               // [byte offset]
    SpzStreamSize,               // [stream, bytes, bytes expected, splats]
    SpzStreamPastEnd,            // [stream, compressed bytes]
    SpzStreamDecompress,         // [stream, zstd's or the size check's text]
    SpzGzipHeaderShort,
    SpzGzipMagic,
    SpzVersion4InGzip,
    SpzVersion,                  // [version] not 2 or 3 in a gzip stream
    SpzGzipSize,                 // ["more" or "fewer", bytes needed, splats]
    SpzNoSignature,
    // SOG (a zip of meta.json and WebP images).
    SogMemberMissing,            // [member]
    SogMemberTooLarge,           // [member]
    SogMemberOpen,               // [member, libzip's text]
    SogMemberClaim,              // [member, bytes, compressed bytes] more than deflate can expand to
    SogMemberRead,               // [member, libzip's text]
    SogMemberTruncated,          // [member]
    SogImageNotWebp,             // [image]
    SogImageTooFewPixels,        // [image, pixels, splats]
    SogImageTooLarge,            // [image, width, height, entries]
    SogImageDecode,              // [image]
    SogMetaNumbersShape,         // [object, key, count]
    SogMetaNumbersType,          // [object, key]
    SogMetaFilesShape,           // [object, count]
    SogMetaFilesType,            // [object]
    SogArchiveSource,
    SogNotZip,                   // [libzip's text]
    SogMetaNotObject,
    SogMetaNoVersion,
    SogMetaVersion,              // [version]
    SogMetaCountType,
    SogMetaTooManySplats,        // [count]
    SogMetaPropertyMissing,      // [property]
    SogMetaShnShape,
    SogMetaShnBands,             // [bands]
    SogMetaShnCount,             // [palette entries]
    SogImageSizeMismatch,        // [image, width, height, first image, width, height]
    SogPaletteImageSmall,        // [image, width, height, palette entries]
    SogQuatMode,                 // [image, pixel, mode byte]
    SogPaletteLabel,             // [image, pixel, label, palette entries]
    SogMetaJson,                 // [the JSON library's text]
    TooManySplats,               // [count, limit] a declared count beyond what the caller can hold
    FileTooLarge,                // [bytes, splats] a compressed file larger than the splats it may hold need
    SogMetaTooDeep,              // [levels] meta.json nests arrays or objects deeper than that
    AsciiDataEnds,               // [vertices read, vertices declared] an ASCII body ends early
    ModelSizeExceedsDeviceLimit, // [size, limit] packed scene bytes beyond the device, even split
    ShaderTextMissing,           // [literal] a shader rewrite did not find the text it patches
  };

  // `details` are texts or integers (written in decimal), as many as the
  // kind's comment lists; a wrong count is a programming error.
  template <class... Details>
  explicit ViewerError(Kind kind, const Details&... details) : kind_(kind), details_{detail_text(details)...} {}

  // A read failure whose display text is `text` itself.
  static ViewerError io(std::string text) { return ViewerError(Kind::Io, std::move(text)); }
  // `size`: bytes of the packed splat buffer; `limit`: bytes of the largest
  // packed scene the device holds (see max_scene_splats).
  static ViewerError model_size_exceeds_device_limit(std::uint64_t size, std::uint64_t limit) {
    return ViewerError(Kind::ModelSizeExceedsDeviceLimit, size, limit);
  }

  Kind kind() const { return kind_; }
  // The display text, e.g. "vertex property nx not found in PLY".
  std::string message() const;

  bool operator==(const ViewerError&) const = default;

 private:
  static std::string detail_text(std::string_view text) { return std::string(text); }
  static std::string detail_text(std::integral auto n) { return std::to_string(n); }

  Kind kind_;
  std::vector<std::string> details_;
};

}  // namespace brisa
