// CJK font lookup, glyph-range building and the installation of the
// interface fonts on the ImGui atlas.
#include "platform/fonts.h"

#include <algorithm>
#include <array>
#include <set>

#include <stb_truetype.h>

#include "platform/utf8_text.h"

namespace qorm::platform {
namespace {

const std::array<FontCandidate, 7> kCjkCandidates{{
    {"C:\\Windows\\Fonts\\msyh.ttc", 0},
    {"C:\\Windows\\Fonts\\simsun.ttc", 0},
    {"/System/Library/Fonts/PingFang.ttc", 0},
    // Noto Sans CJK collections; face 2 is the Simplified Chinese one.
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
}};

const std::array<FontCandidate, 4> kCjkStrongCandidates{{
    {"C:\\Windows\\Fonts\\msyhbd.ttc", 0},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 2},
    {"/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc", 2},
    {"/usr/share/fonts/google-noto-cjk/NotoSansCJK-Bold.ttc", 2},
}};

const std::array<FontCandidate, 4> kTextCandidates{{
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"C:\\Windows\\Fonts\\segoeui.ttf", 0},
}};

const std::array<FontCandidate, 4> kStrongCandidates{{
    {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", 0},
    {"/usr/share/fonts/noto/NotoSans-Bold.ttf", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0},
    {"C:\\Windows\\Fonts\\segoeuib.ttf", 0},
}};

const std::array<FontCandidate, 3> kMonoCandidates{{
    {"/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0},
    {"C:\\Windows\\Fonts\\consola.ttf", 0},
}};

// Whether the bytes hold a font face the atlas builder can open; a file
// that is not a font would otherwise break the whole atlas.
bool is_usable_font(const FontBytes& bytes, int face) {
  if (bytes.size() < 12 || face < 0) return false;  // shorter than any font header
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face);
  if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), offset) != 0;
}

// Whether the face holds `cp` and its box; height in font units.
std::optional<int> glyph_height_units(const stbtt_fontinfo& info, int cp) {
  if (stbtt_FindGlyphIndex(&info, cp) == 0) return std::nullopt;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!stbtt_GetCodepointBox(&info, cp, &x0, &y0, &x1, &y1) || y1 <= y0) return std::nullopt;
  return y1 - y0;
}

std::optional<stbtt_fontinfo> open_face(const FontData& font) {
  if (!is_usable_font(font.bytes, font.face_index)) return std::nullopt;
  stbtt_fontinfo info;
  stbtt_InitFont(&info, font.bytes.data(), stbtt_GetFontOffsetForIndex(font.bytes.data(), font.face_index));
  return info;
}

// Chinese glyphs are drawn this much taller than the Latin capitals beside
// them: ideographs fill their square, so at equal height they look smaller.
constexpr float kCjkToCapitalRatio = 1.05f;
// Ideographs at text sizes have many thin strokes that rasterise grey; a
// little more ink gives them the weight of the Latin letters beside them.
constexpr float kCjkInkMultiply = 1.2f;

// The glyph ranges (the atlas keeps pointers to them until it is built),
// the font bytes (shared by every size of a face) and the fonts by use.
struct Installed {
  ImGuiContext* context = nullptr;
  FontSet fonts;
  std::vector<ImWchar> cjk_ranges;
  std::vector<ImWchar> text_ranges;
  InterfaceFontFiles files;
};
Installed g_installed;

}  // namespace

FontBytes::FontBytes(std::vector<unsigned char> bytes) {
  auto held = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
  data_ = held->data();
  size_ = held->size();
  owner_ = std::move(held);
}

std::optional<FontBytes> FontBytes::map_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxFileBytes) return std::nullopt;
  return map_regular_file(path, size);
}

std::span<const FontCandidate> cjk_font_candidates() { return kCjkCandidates; }
std::span<const FontCandidate> cjk_strong_font_candidates() { return kCjkStrongCandidates; }
std::span<const FontCandidate> text_font_candidates() { return kTextCandidates; }
std::span<const FontCandidate> strong_font_candidates() { return kStrongCandidates; }
std::span<const FontCandidate> mono_font_candidates() { return kMonoCandidates; }

std::optional<FontData> read_first_font(std::span<const FontCandidate> candidates) {
  for (const auto& c : candidates) {
    if (auto bytes = FontBytes::map_file(c.path)) return FontData{std::move(*bytes), c.face_index, c.path};
  }
  return std::nullopt;
}

InterfaceFontFiles read_interface_font_files() {
  InterfaceFontFiles files;
  files.text = read_first_font(text_font_candidates());
  files.strong = read_first_font(strong_font_candidates());
  files.mono = read_first_font(mono_font_candidates());
  files.cjk = read_first_font(cjk_font_candidates());
  if (files.cjk) files.cjk_strong = read_first_font(cjk_strong_font_candidates());
  return files;
}

std::vector<ImWchar> glyph_ranges_for(std::span<const std::string_view> texts) {
  std::set<char32_t> points;
  for (auto text : texts) {
    for (std::size_t i = 0; i < text.size();) {
      const Utf8Char c = decode_utf8(text.substr(i));
      if (c.valid && c.code_point > 0xFF && c.code_point <= 0xFFFF) points.insert(c.code_point);
      i += c.length;
    }
  }
  std::vector<ImWchar> ranges;
  for (auto it = points.begin(); it != points.end();) {
    const char32_t first = *it;
    char32_t last = first;
    for (++it; it != points.end() && *it == last + 1; ++it) last = *it;
    ranges.push_back(static_cast<ImWchar>(first));
    ranges.push_back(static_cast<ImWchar>(last));
  }
  ranges.push_back(0);
  return ranges;
}

std::optional<float> matched_cjk_size(const FontData& latin, const FontData& cjk, float latin_size, float ratio) {
  const auto latin_face = open_face(latin);
  const auto cjk_face = open_face(cjk);
  if (!latin_face || !cjk_face) return std::nullopt;
  const auto capital = glyph_height_units(*latin_face, 'H');
  const auto ideograph = glyph_height_units(*cjk_face, 0x4E2D);
  if (!capital || !ideograph) return std::nullopt;
  // ImGui sizes a face by its ascent minus descent, as stbtt_ScaleForPixelHeight.
  const float capital_px = *capital * stbtt_ScaleForPixelHeight(&*latin_face, latin_size);
  const float cjk_scale_per_px = stbtt_ScaleForPixelHeight(&*cjk_face, 1.0f);
  return ratio * capital_px / (*ideograph * cjk_scale_per_px);
}

std::optional<float> line_size_for_em(const FontData& face, float em_px) {
  const auto info = open_face(face);
  if (!info) return std::nullopt;
  return em_px * stbtt_ScaleForMappingEmToPixels(&*info, 1.0f) / stbtt_ScaleForPixelHeight(&*info, 1.0f);
}

void install_fonts(InterfaceFontFiles files, std::span<const std::string_view> texts) {
  ImGuiIO& io = ImGui::GetIO();
  g_installed = Installed{};
  g_installed.context = ImGui::GetCurrentContext();
  g_installed.cjk_ranges = glyph_ranges_for(texts);
  // Latin-1 plus whatever else the texts use that the text faces carry
  // (the em dash, the ellipsis); the CJK face fills in the rest.
  g_installed.text_ranges = {0x0020, 0x00FF};
  g_installed.text_ranges.insert(g_installed.text_ranges.end(), g_installed.cjk_ranges.begin(),
                                 g_installed.cjk_ranges.end());

  auto usable = [](std::optional<FontData>& f) { return f && is_usable_font(f->bytes, f->face_index); };
  InterfaceFontFiles& kept = g_installed.files;
  if (usable(files.text)) kept.text = std::move(files.text);
  if (usable(files.strong)) kept.strong = std::move(files.strong);
  if (usable(files.mono)) kept.mono = std::move(files.mono);
  if (usable(files.cjk) && g_installed.cjk_ranges.size() > 1) {
    kept.cjk = std::move(files.cjk);
    if (usable(files.cjk_strong)) kept.cjk_strong = std::move(files.cjk_strong);
  }
  const FontData* text = kept.text ? &*kept.text : nullptr;
  const FontData* strong = kept.strong ? &*kept.strong : text;
  const FontData* mono = kept.mono ? &*kept.mono : nullptr;
  const FontData* cjk = kept.cjk ? &*kept.cjk : nullptr;
  const FontData* cjk_strong = kept.cjk_strong ? &*kept.cjk_strong : cjk;

  // Adds a face without copying its bytes: the atlas only borrows them
  // from g_installed (a CJK collection is ~20 MB and serves five sizes).
  auto add_face = [&](const FontData& face, float size, const ImWchar* ranges, bool merge, float ink = 1.0f) {
    ImFontConfig config;
    config.RasterizerMultiply = ink;
    config.FontData = nullptr;
    config.SizePixels = size;
    config.FontNo = face.face_index;
    config.MergeMode = merge;
    config.FontDataOwnedByAtlas = true;  // no copy is made ...
    void* bytes = const_cast<unsigned char*>(face.bytes.data());
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(bytes, static_cast<int>(face.bytes.size()), size, &config, ranges);
    io.Fonts->ConfigData.back().FontDataOwnedByAtlas = false;  // ... and the atlas never frees them
    return font;
  };
  // `em` is the text size in the usual sense (the em square in pixels);
  // ImGui sizes a face by its line (ascent minus descent) instead.
  auto add = [&](float em, const FontData* latin, const FontData* cjk_face) {
    ImFont* font = nullptr;
    float size = em;
    if (latin) {
      size = line_size_for_em(*latin, em).value_or(em);
      font = add_face(*latin, size, g_installed.text_ranges.data(), false);
    } else {
      ImFontConfig config;
      config.SizePixels = size;
      font = io.Fonts->AddFontDefault(&config);
    }
    if (cjk_face) {
      const float cjk_size =
          latin ? matched_cjk_size(*latin, *cjk_face, size, kCjkToCapitalRatio).value_or(size) : size;
      add_face(*cjk_face, cjk_size, g_installed.cjk_ranges.data(), true, kCjkInkMultiply);
    }
    return font;
  };
  // The first font added is ImGui's default font: the body text.
  g_installed.fonts.body = add(13.0f, text, cjk);
  g_installed.fonts.small = add(11.0f, text, cjk);
  g_installed.fonts.heading = add(15.0f, strong, cjk_strong);
  g_installed.fonts.hint = add(18.0f, text, cjk);
  g_installed.fonts.mono = add(13.0f, mono, cjk);
}

FontSet ui_fonts() {
  if (ImGui::GetCurrentContext() == nullptr || g_installed.context != ImGui::GetCurrentContext()) return {};
  // A later context may reuse the address of a destroyed one: the fonts
  // count only while they are in the current atlas.
  const ImVector<ImFont*>& atlas_fonts = ImGui::GetIO().Fonts->Fonts;
  const FontSet& f = g_installed.fonts;
  for (ImFont* font : {f.body, f.small, f.heading, f.hint, f.mono})
    if (!atlas_fonts.contains(font)) return {};
  return f;
}

}  // namespace qorm::platform
