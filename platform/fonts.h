// Fonts of the interface: a proportional sans-serif face for the text (its
// bold face for strong text), a monospace face for logs, each at the sizes
// the panels use, with a CJK font merged in for the glyphs the text faces
// lack, scaled so that Chinese glyphs match the Latin capitals beside them.
// Only the glyphs the interface texts use are loaded from the CJK font.
#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace qorm::platform {

// One font file to try, with the face to use inside a collection.
struct FontCandidate {
  std::filesystem::path path;
  int face_index = 0;
};
using CjkFontCandidate = FontCandidate;

// The bytes of a font file, read-only: mapped from the file, so that only
// the parts the rasteriser reads are loaded (a CJK collection is ~20 MB of
// which the interface needs a few hundred KB), or held in memory.
class FontBytes {
 public:
  FontBytes() = default;
  FontBytes(std::initializer_list<unsigned char> bytes) : FontBytes(std::vector<unsigned char>(bytes)) {}
  explicit FontBytes(std::vector<unsigned char> bytes);
  // The whole regular file at `path` (at most kMaxFileBytes, not empty);
  // nothing when it cannot be opened or mapped.
  static std::optional<FontBytes> map_file(const std::filesystem::path& path);
  static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;  // larger files are not fonts

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  const unsigned char* begin() const { return data_; }
  const unsigned char* end() const { return data_ + size_; }

 private:
  // Maps the regular file `path` of `size` bytes, checked by map_file. One
  // file per platform provides it (fonts_map_posix.cpp, fonts_map_windows.cpp).
  static std::optional<FontBytes> map_regular_file(const std::filesystem::path& path, std::uintmax_t size);

  std::shared_ptr<const void> owner_;  // the mapping or the vector; copies share it
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The bytes of a font file that reads whole, and which face to use.
struct FontData {
  FontBytes bytes;
  int face_index = 0;
  std::filesystem::path path;
};
using CjkFontData = FontData;

// The CJK candidates in the order they are tried: the Windows and macOS
// system fonts first, then Linux locations (Noto Sans CJK, WenQuanYi).
std::span<const FontCandidate> cjk_font_candidates();
// Bold CJK faces for strong text, tried the same way; without one, strong
// text uses the regular CJK face.
std::span<const FontCandidate> cjk_strong_font_candidates();
// Proportional sans-serif text faces (regular, bold) and monospace faces:
// Debian's Noto Sans (fonts-noto-core) and DejaVu, then the Windows fonts.
std::span<const FontCandidate> text_font_candidates();
std::span<const FontCandidate> strong_font_candidates();
std::span<const FontCandidate> mono_font_candidates();

// The first candidate whose file reads whole, with its bytes; later
// candidates are not touched. Read errors are skipped silently.
std::optional<FontData> read_first_font(std::span<const FontCandidate> candidates);

// The font files of the interface; each may be missing.
struct InterfaceFontFiles {
  std::optional<FontData> text;        // proportional, regular
  std::optional<FontData> strong;      // proportional, bold
  std::optional<FontData> mono;        // monospace
  std::optional<FontData> cjk;         // CJK, regular
  std::optional<FontData> cjk_strong;  // CJK, bold
};
// Reads the first readable file of every candidate list.
InterfaceFontFiles read_interface_font_files();

// Glyph ranges (ImGui's zero-terminated pairs of first and last code point)
// covering every code point above U+00FF that occurs in `texts`, which are
// UTF-8. Code points beyond U+FFFF (not representable in 16-bit ImWchar)
// and invalid sequences are left out.
std::vector<ImWchar> glyph_ranges_for(std::span<const std::string_view> texts);

// The pixel size at which `cjk` must be rasterised so that the height of
// its ideographs (measured on U+4E2D) is `ratio` times the height of the
// capital H of `latin` rasterised at `latin_size`. Nothing when either face
// cannot be opened or lacks the glyph.
std::optional<float> matched_cjk_size(const FontData& latin, const FontData& cjk, float latin_size,
                                      float ratio);

// The ImGui size (ascent minus descent, in pixels) of `face` at which its
// em square is `em_px` pixels: the text size in the usual sense. Nothing
// when the face cannot be opened.
std::optional<float> line_size_for_em(const FontData& face, float em_px);

// The installed fonts by use. Every member is non-null after install_fonts;
// before that (or without a GUI context) all are ImGui's default font.
// Sizes are text sizes (em) in pixels; with ImGui's built-in font (no
// font file found) they are its line heights as before.
struct FontSet {
  ImFont* body = nullptr;     // proportional, 13 (the default font)
  ImFont* small = nullptr;    // proportional, 11
  ImFont* heading = nullptr;  // proportional bold, 15: headings and strong text
  ImFont* hint = nullptr;     // proportional, 18
  ImFont* mono = nullptr;     // monospace, 13
};

// Adds the fonts of FontSet to the current context's atlas. Missing or
// unusable files fall back: text -> ImGui's built-in font, strong -> the
// text face, mono -> ImGui's built-in (fixed-width) font, CJK strong -> CJK
// regular, CJK -> none (Chinese shows missing-glyph marks). The font bytes
// are kept for the atlas (shared by every size, not copied per size) until
// the next install_fonts call, which must come after the previous context's
// atlas is gone. Call once per context, before the first frame.
void install_fonts(InterfaceFontFiles files, std::span<const std::string_view> texts);

// The fonts installed on the current context (see FontSet).
FontSet ui_fonts();

}  // namespace qorm::platform
