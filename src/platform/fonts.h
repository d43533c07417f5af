// Fonts of the interface: ImGui's default font for Latin text at the sizes
// the panels use, each with a CJK fallback font merged in for the glyphs the
// default font lacks (only the glyphs the interface texts use are loaded).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace qorm::platform {

// One CJK font file to try, with the face to use inside a collection.
struct CjkFontCandidate {
  std::filesystem::path path;
  int face_index = 0;
};

// The candidates in the order they are tried: the Windows and macOS system
// fonts first, then Linux locations (Noto Sans CJK).
std::span<const CjkFontCandidate> cjk_font_candidates();

// The first candidate whose file reads whole, with its bytes; later
// candidates are not touched. Read errors are skipped silently.
struct CjkFontData {
  std::vector<unsigned char> bytes;
  int face_index = 0;
  std::filesystem::path path;
};
std::optional<CjkFontData> read_first_font(std::span<const CjkFontCandidate> candidates);

// Glyph ranges (ImGui's zero-terminated pairs of first and last code point)
// covering every code point above U+00FF that occurs in `texts`, which are
// UTF-8. Code points beyond U+FFFF (not representable in 16-bit ImWchar)
// and invalid sequences are left out.
std::vector<ImWchar> glyph_ranges_for(std::span<const std::string_view> texts);

// The installed fonts by use. Every member is non-null after install_fonts;
// before that (or without a GUI context) all are ImGui's default font.
struct FontSet {
  ImFont* body = nullptr;     // default size (13 px)
  ImFont* small = nullptr;    // 11 px
  ImFont* heading = nullptr;  // 15 px
  ImFont* hint = nullptr;     // 18 px
};

// Adds the four fonts to the current context's atlas, merging the CJK font
// data (when given and usable) for the glyphs of `texts`. Call once, before
// the first frame. The atlas copies the font data; once it is built its
// input can be dropped (ImFontAtlas::ClearInputData).
void install_fonts(std::optional<CjkFontData> cjk, std::span<const std::string_view> texts);

// The fonts installed on the current context (see FontSet).
FontSet ui_fonts();

}  // namespace qorm::platform
