// CJK font lookup, glyph-range building and the installation of the
// interface fonts on the ImGui atlas.
#include "platform/fonts.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

#include <stb_truetype.h>

namespace qorm::platform {
namespace {

const std::array<CjkFontCandidate, 7> kCandidates{{
    {"C:\\Windows\\Fonts\\msyh.ttc", 0},
    {"C:\\Windows\\Fonts\\simsun.ttc", 0},
    {"/System/Library/Fonts/PingFang.ttc", 0},
    // Noto Sans CJK collections; face 2 is the Simplified Chinese one.
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc", 2},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
}};

// Larger files are not fonts we want to hold in memory.
constexpr std::uintmax_t kMaxFontBytes = 256u << 20;

std::optional<std::vector<unsigned char>> read_whole(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxFontBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

// Decodes the next UTF-8 sequence at s[i]; returns the code point (or
// nothing for an invalid sequence) and advances i past what was consumed.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
  else return std::nullopt;
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

// Whether the bytes hold a font face the atlas builder can open; a file
// that is not a font would otherwise break the whole atlas.
bool is_usable_font(const std::vector<unsigned char>& bytes, int face) {
  if (bytes.size() < 12 || face < 0) return false;  // shorter than any font header
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face);
  if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), offset) != 0;
}

// The glyph ranges (the atlas keeps a pointer to them until it is built)
// and the fonts by use.
struct Installed {
  ImGuiContext* context = nullptr;
  FontSet fonts;
  std::vector<ImWchar> ranges;
};
Installed g_installed;

}  // namespace

std::span<const CjkFontCandidate> cjk_font_candidates() { return kCandidates; }

std::optional<CjkFontData> read_first_font(std::span<const CjkFontCandidate> candidates) {
  for (const auto& c : candidates) {
    if (auto bytes = read_whole(c.path)) return CjkFontData{std::move(*bytes), c.face_index, c.path};
  }
  return std::nullopt;
}

std::vector<ImWchar> glyph_ranges_for(std::span<const std::string_view> texts) {
  std::set<char32_t> points;
  for (auto text : texts) {
    for (std::size_t i = 0; i < text.size();) {
      auto cp = next_code_point(text, i);
      if (cp && *cp > 0xFF && *cp <= 0xFFFF) points.insert(*cp);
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

void install_fonts(std::optional<CjkFontData> cjk, std::span<const std::string_view> texts) {
  ImGuiIO& io = ImGui::GetIO();
  g_installed = Installed{};
  g_installed.context = ImGui::GetCurrentContext();
  g_installed.ranges = glyph_ranges_for(texts);
  const int face = cjk ? cjk->face_index : 0;
  const bool has_cjk = cjk && is_usable_font(cjk->bytes, face) && g_installed.ranges.size() > 1;

  auto add = [&](float size) {
    ImFontConfig config;
    config.SizePixels = size;
    ImFont* font = io.Fonts->AddFontDefault(&config);
    if (has_cjk) {
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.FontNo = face;
      merge.OversampleH = 1;
      merge.FontDataOwnedByAtlas = false;  // the atlas takes its own copy
      io.Fonts->AddFontFromMemoryTTF(cjk->bytes.data(), static_cast<int>(cjk->bytes.size()), size, &merge,
                                     g_installed.ranges.data());
    }
    return font;
  };
  // The first font added is ImGui's default font: the body text.
  g_installed.fonts.body = add(13.0f);
  g_installed.fonts.small = add(11.0f);
  g_installed.fonts.heading = add(15.0f);
  g_installed.fonts.hint = add(18.0f);
}

FontSet ui_fonts() {
  if (ImGui::GetCurrentContext() == nullptr || g_installed.context != ImGui::GetCurrentContext()) return {};
  // A later context may reuse the address of a destroyed one: the fonts
  // count only while they are in the current atlas.
  const ImVector<ImFont*>& atlas_fonts = ImGui::GetIO().Fonts->Fonts;
  const FontSet& f = g_installed.fonts;
  for (ImFont* font : {f.body, f.small, f.heading, f.hint})
    if (!atlas_fonts.contains(font)) return {};
  return f;
}

}  // namespace qorm::platform
