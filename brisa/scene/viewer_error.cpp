// The display texts of ViewerError, one per kind.
#include "brisa/scene/viewer_error.h"

#include <array>
#include <cassert>

#include <fmt/args.h>
#include <fmt/format.h>

namespace brisa {
namespace {

// Turns an error kind and its list of detail strings into one readable sentence. The wording sits
// in a constant table whose rows line up with the enum values, so message() finds its text by
// index instead of searching or switching on the kind. Compile-time checks hold table and enum
// together, and a build fails when the two drift apart. At run time the details fill the
// placeholders of the chosen text in the order they were stored, so the code that creates an error
// and the row for its kind must agree on the number and order of details.
struct KindText {
  // Read only by the compile-time checks below; message() goes by a row's position and does not
  // look at this field.
  ViewerError::Kind kind;
  std::string_view text;  // a format text: "{}" takes the next detail
};

using K = ViewerError::Kind;
// The element type and the row count are deduced from the list, so adding a row needs no size
// changed elsewhere. The order of the placeholders is a contract with whoever fills in the
// details: SplatPartialRecord with the details "12" and "3" gives "the data ends 12 bytes into
// record 3; records are 32 bytes", and swapped details would give a wrong sentence without any
// error. A numbered placeholder reuses a detail, as {0} does in CplyShProperty; fmt does not allow
// numbered and plain placeholders in one text. A literal brace in a text has to be doubled.
constexpr std::array kTexts = {
    KindText{K::Io, "{}"},
    KindText{K::InvalidUtf8, "stream did not contain valid UTF-8"},
    KindText{K::UnexpectedEnd, "failed to fill whole buffer"},
    KindText{K::OutOfMemory, "out of memory"},
    KindText{K::VertexNotFound, "vertex not found in PLY"},
    KindText{K::VertexPropertyNotFound, "vertex property {} not found in PLY"},
    KindText{K::CompressedPlyInSplatReader, "the compressed PLY layout is read by the compressed PLY reader"},
    KindText{K::RestPropertyCount, "vertex element declares {} f_rest properties; expected 0, 9, 24 or 45 (SH degree 0 to 3)"},
    KindText{K::RestPropertyOutOfRange, "vertex property f_rest_{} does not fit {} f_rest properties"},
    KindText{K::LeadingElementInAscii, "element '{}' comes before vertex and cannot be skipped in an ASCII file"},
    KindText{K::LeadingElementWithList,
             "element '{}' comes before vertex and cannot be skipped: list property '{}' has no fixed size"},
    KindText{K::VertexListProperty, "Expected float property, found list property '{}'"},
    KindText{K::VertexWithoutProperties, "vertex element declares {} vertices but no properties"},
    KindText{K::VertexDataOverflow, "vertex element data size overflows 64 bits: {} vertices of {} bytes"},
    KindText{K::OutOfMemoryReadingVertices, "out of memory reading {} vertices"},
    KindText{K::OutOfMemoryReadingSplats, "out of memory reading {} splats"},
    KindText{K::SplatPartialRecord, "the data ends {} bytes into record {}; records are 32 bytes"},
    KindText{K::SplatTooManyRecords, "{} records are more than the reader accepts"},
    KindText{K::SplatMoreRecords, "more records than the reader accepts"},
    KindText{K::CplyEncoding, "the packed layout must be binary_little_endian, not {}"},
    KindText{K::CplyElementsMissing, "elements chunk and vertex with packed_position are required"},
    KindText{K::CplyElementOrder, "elements must come in the order chunk, vertex, sh; found '{}' first"},
    KindText{K::CplyListProperty, "list property '{}' in element {}"},
    KindText{K::CplyChunkPropertyMissing, "chunk property {} not found"},
    KindText{K::CplyChunkPropertyType, "chunk property {} must be float"},
    KindText{K::CplyVertexPropertyMissing, "vertex property {} not found"},
    KindText{K::CplyVertexPropertyType, "vertex property {} must be uint"},
    KindText{K::CplyShPropertyCount, "element sh has {} properties, not 3 per coefficient up to 45"},
    KindText{K::CplyShProperty, "sh property {0} must be uchar f_rest_{0}, found '{1}'"},
    KindText{K::CplyShRows, "element sh has {} rows for {} splats"},
    KindText{K::CplyTooManySplats, "element vertex declares {} splats, more than the reader accepts"},
    KindText{K::CplyTooFewChunks, "element vertex declares {} splats but element chunk has {} rows, {} needed"},
    KindText{K::CplyTooManyChunks, "element chunk declares {} rows, more than the reader accepts"},
    KindText{K::CplyBodyShort, "the elements need {} bytes but only {} follow the header"},
    KindText{K::CplyElementRead, "element {}: {}"},
    KindText{K::SpzShDegree, "SH degree {} is out of range (0 to 4)"},
    KindText{K::SpzFractionalBits, "fractional bits {} are out of range (0 to 23)"},
    KindText{K::SpzTooManySplats, "count {} is more than the reader accepts"},
    KindText{K::SpzGzipStart, "cannot start the gzip decoder"},
    KindText{K::SpzGzipTruncated, "the gzip stream is truncated"},
    KindText{K::SpzGzipCorrupt, "the gzip stream is corrupt"},
    KindText{K::SpzGzipCorruptBecause, "the gzip stream is corrupt ({})"},
    KindText{K::SpzHeaderShort, "the file ends inside the 32-byte header"},
    KindText{K::SpzZstdVersion, "version {} in a zstd (NGSP) file; only 4 uses this layout"},
    KindText{K::SpzStreamCount, "the header lists {} streams, {} needed"},
    KindText{K::SpzTocOutside, "the table of contents at byte {} lies outside the file"},
    KindText{K::SpzStreamSize, "stream {} holds {} bytes, {} expected for {} splats"},
    KindText{K::SpzStreamPastEnd, "stream {} ({} bytes) runs past the end of the file"},
    KindText{K::SpzStreamDecompress, "stream {} does not decompress: {}"},
    KindText{K::SpzGzipHeaderShort, "the gzip stream ends inside the 16-byte header"},
    KindText{K::SpzGzipMagic, "the gzip stream does not start with the magic NGSP"},
    KindText{K::SpzVersion4InGzip, "version 4 inside a gzip stream; version 4 files start with the magic NGSP"},
    KindText{K::SpzVersion, "version {} is not supported (2, 3 and 4 are)"},
    KindText{K::SpzGzipSize, "the gzip stream holds {} than the {} bytes {} splats need"},
    KindText{K::SpzNoSignature, "neither the magic NGSP nor a gzip stream"},
    KindText{K::SogMemberMissing, "member {} not found in the archive"},
    KindText{K::SogMemberTooLarge, "member {} is too large"},
    KindText{K::SogMemberOpen, "member {} cannot be opened: {}"},
    KindText{K::SogMemberClaim, "member {} claims {} bytes from {} compressed"},
    KindText{K::SogMemberRead, "member {} cannot be read: {}"},
    KindText{K::SogMemberTruncated, "member {} is truncated"},
    KindText{K::SogImageNotWebp, "image {} is not a WebP image"},
    KindText{K::SogImageTooFewPixels, "image {} has {} pixels for {} splats"},
    KindText{K::SogImageTooLarge, "image {} is {}x{}, far more pixels than its {} entries need"},
    KindText{K::SogImageDecode, "image {} does not decode"},
    KindText{K::SogMetaNumbersShape, "meta.json: {}.{} must be an array of {} numbers"},
    KindText{K::SogMetaNumbersType, "meta.json: {}.{} must hold numbers"},
    KindText{K::SogMetaFilesShape, "meta.json: {}.files must name {} images"},
    KindText{K::SogMetaFilesType, "meta.json: {}.files must hold names"},
    KindText{K::SogArchiveSource, "cannot read the archive"},
    KindText{K::SogNotZip, "not a readable zip archive ({})"},
    KindText{K::SogMetaNotObject, "meta.json is not a JSON object"},
    KindText{K::SogMetaNoVersion, "meta.json has no version (version 1 files are not supported; 2 and 3 are)"},
    KindText{K::SogMetaVersion, "meta.json version {} is not supported (2 and 3 are)"},
    KindText{K::SogMetaCountType, "meta.json: count must be a whole number"},
    KindText{K::SogMetaTooManySplats, "meta.json: count {} is more than the reader accepts"},
    KindText{K::SogMetaPropertyMissing, "meta.json: property {} is missing"},
    KindText{K::SogMetaShnShape, "meta.json: shN needs whole numbers bands and count"},
    KindText{K::SogMetaShnBands, "meta.json: shN.bands {} is out of range (1 to 4)"},
    KindText{K::SogMetaShnCount, "meta.json: shN.count {} is out of range"},
    KindText{K::SogImageSizeMismatch, "image {} is {}x{}, unlike {} ({}x{})"},
    KindText{K::SogPaletteImageSmall, "image {} is {}x{}, too small for {} palette entries"},
    KindText{K::SogQuatMode, "image {}: pixel {} has mode byte {} (252 to 255 allowed)"},
    KindText{K::SogPaletteLabel, "image {}: pixel {} names palette entry {} of {}"},
    KindText{K::SogMetaJson, "meta.json: {}"},
    KindText{K::TooManySplats, "the file declares {} splats, more than the {} that can be loaded here"},
    KindText{K::FileTooLarge, "the file's {} bytes are more than {} splats can take"},
    KindText{K::SogMetaTooDeep, "meta.json: nesting deeper than {} levels"},
    KindText{K::AsciiDataEnds, "the data ends after {} of {} vertices"},
    KindText{K::ModelSizeExceedsDeviceLimit,
             "model size ({} bytes) exceeds the device limit ({} bytes), try a smaller model"},
    KindText{K::ShaderTextMissing, "cannot assemble a shader: {} not found in its text"},
};

// The table is in the enum's order, so a kind is its own index.
constexpr bool in_enum_order() {
  // Runs at compile time over the rows present, so it finds a missing, repeated or swapped row in
  // the middle, but not rows missing at the end: a shorter table whose remaining rows are in order
  // still passes. The size check below covers that case.
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    // The enum values have to count up from 0 without gaps for this to hold. If the row for value
    // 5 were left out, the row for value 6 would stand at index 5 and the comparison would fail
    // there.
    if (static_cast<std::size_t>(kTexts[i].kind) != i) return false;
  }
  return true;
}
// message() indexes the table with the bare enum value, so a row out of place would show the text
// of another kind. Inserting or moving a kind in the enum means doing the same in the table.
static_assert(in_enum_order(), "kTexts lists every kind once, in the enum's order");
// Complements the order check by pinning the table's end: dropping the last row leaves the order
// intact but makes the size one too small. The check is tied to the name ShaderTextMissing, so a
// kind appended after it needs its row added and this name replaced in the same change.
static_assert(static_cast<std::size_t>(K::ShaderTextMissing) + 1 == kTexts.size(), "a kind has no text");

}  // namespace

// Builds the sentence anew on each call from the kind and the details; nothing is cached. For
// VertexPropertyNotFound with the detail "opacity" the result is "vertex property opacity not
// found in PLY".
std::string ViewerError::message() const {
  // The index is not checked at run time; it relies on kind_ being one of the enumerators, which
  // the two assertions above tie to the rows. The view refers to a string literal, so it stays
  // valid for the whole program.
  const std::string_view text = kTexts[static_cast<std::size_t>(kind_)].text;
  // The number of details is known only at run time and differs by kind, so the arguments are
  // gathered in a dynamic store instead of being passed to fmt::format directly.
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  // Every argument is a string, numbers included, so a text can't use numeric format
  // specifications such as {:d}; fmt would throw on them. Braces inside a detail are harmless,
  // since only the table's text is parsed as a format.
  for (const std::string& d : details_) args.push_back(d);
  try {
    // The text is picked at run time, so fmt checks it here and not at compile time. Too few
    // details throw format_error, while surplus ones are ignored without notice. Kinds whose text
    // has no placeholder take the same path with an empty store.
    return fmt::vformat(text, args);
  } catch (const fmt::format_error&) {
    // Stops a build with assertions enabled at the mismatch; the string literal is there to appear
    // in the assertion's output. With NDEBUG defined the line vanishes and the fallback below is
    // used.
    assert(false && "a ViewerError carries fewer details than its kind's text takes");
    // Falls back to the unformatted text, placeholders and all, so that reporting one error does
    // not raise another: the reader would see "vertex property {} not found in PLY". Only format
    // errors end up here; a failed allocation still leaves message() as an exception.
    return std::string(text);
  }
}

}  // namespace brisa
