// Pure parts of the application frame: CJK font lookup and glyph ranges,
// dialog filters, surface format choice, callback viewport and scissor, the
// shared log's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/app_creation.h"
#include "app/ui/logo.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/imgui_renderer.h"
#include "platform/shared_log.h"
#include "platform/window.h"

namespace qorm::platform {
namespace {

namespace fs = std::filesystem;

// Runs the application frame's helper functions on plain values, embedded data and small files,
// with no window or GPU device. The file tests write into a folder that lasts as long as its
// object and is removed with everything in it. The font atlas tests depend on order: a fixture
// opens an ImGui context, fonts are installed into its atlas, the atlas is built, and only then
// can glyph boxes and pixels be read. Tests that need real font files skip themselves where those
// are absent.
class TempDir {
 public:
  TempDir() {
    // The process id keeps test programs running side by side apart; the counter does the same for
    // several folders within one process.
    path_ = fs::temp_directory_path() / ("qorm_app_test_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path file(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller gets the path.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(CjkFonts, CandidatesKeepTheThreeSystemPathsFirst) {
  const auto c = cjk_font_candidates();
  // Stops the test here if the list is short, since the checks below index up to c[3]. The order
  // matters because read_first_font takes the first entry it can read.
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0].path, fs::path("C:\\Windows\\Fonts\\msyh.ttc"));
  EXPECT_EQ(c[1].path, fs::path("C:\\Windows\\Fonts\\simsun.ttc"));
  EXPECT_EQ(c[2].path, fs::path("/System/Library/Fonts/PingFang.ttc"));
  EXPECT_EQ(c[3].path, fs::path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
}

TEST(CjkFonts, FirstReadableCandidateWinsAndLaterOnesAreNotRead) {
  TempDir dir;
  const auto second = dir.file("second.ttc", "SECOND");
  const auto third = dir.file("third.ttc", "THIRD");
  // Three entries that yield no font stand before the good one: no file, a folder, and a file of
  // zero bytes. The face index 2 shows that the index comes back with the bytes it belongs to.
  const CjkFontCandidate list[] = {{dir.path() / "missing.ttc", 0},
                                   {dir.path(), 0},  // a folder does not read as a file
                                   {dir.file("empty.ttc", ""), 0},
                                   {second, 2},
                                   {third, 0}};
  auto got = read_first_font(list);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, second);
  EXPECT_EQ(got->face_index, 2);
  EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), "SECOND");

  const CjkFontCandidate none[] = {{dir.path() / "missing.ttc", 0}};
  EXPECT_FALSE(read_first_font(none));
}

TEST(CjkFonts, UnreadableFileIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without permission";
  TempDir dir;
  const auto locked = dir.file("locked.ttc", "LOCKED");
  // The folder can still be removed afterwards: deleting a file needs write permission on its
  // folder, not on the file.
  fs::permissions(locked, fs::perms::none);
  const auto open = dir.file("open.ttc", "OPEN");
  const CjkFontCandidate list[] = {{locked, 0}, {open, 0}};
  auto got = read_first_font(list);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, open);
}

TEST(GlyphRanges, CoverCodePointsAboveLatin1InMergedRanges) {
  // Both characters of the first text above ASCII lie below U+0100 and add no range. U+4E2D occurs
  // twice but counts once, and U+4E2E from another text joins it as 4E2D to 4E2E. The broken UTF-8
  // bytes and the emoji beyond U+FFFF add nothing.
  const std::string_view texts[] = {"abc \u00e9\u00b7", "\u4e2d\u6587 \u4e2d", "\u4e2e\u2014",
                                    "\xff\xfe broken \xe4\xb8", "\U0001F5D1 bin"};
  const auto ranges = glyph_ranges_for(texts);
  const std::vector<ImWchar> expected = {0x2014, 0x2014, 0x4e2d, 0x4e2e, 0x6587, 0x6587, 0};
  EXPECT_EQ(ranges, expected);
  const std::string_view none[] = {"plain ascii"};
  // With nothing to cover, the list is still valid for ImGui: just the closing zero.
  EXPECT_EQ(glyph_ranges_for(none), std::vector<ImWchar>{0});
}

TEST(GlyphRanges, InterfaceTextsAreAllCovered) {
  const auto texts = qorm::interface_texts();
  const auto ranges = glyph_ranges_for(texts);
  auto covered = [&](char32_t cp) {
    // Ranges are pairs of inclusive ends followed by one zero. The test i + 1 < size leaves that
    // zero out, as it has no partner.
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
      if (cp >= ranges[i] && cp <= ranges[i + 1]) return true;
    return false;
  };
  for (char32_t cp : {U'图', U'释', U'放', U'（', U'）', U'、', U'\u2014', U'中', U'文'}) {
    EXPECT_TRUE(covered(cp)) << static_cast<std::uint32_t>(cp);
  }
}

// An extension becomes "*." plus its text, in the order given; the order of the second list is
// checked too.
TEST(Dialogs, FilterPatternsFollowTheExtensions) {
  EXPECT_EQ(filter_patterns({"PLY", {"ply"}}), std::vector<std::string>{"*.ply"});
  const FileFilter images{"Images", {"jpg", "jpeg", "png", "heic", "webp", "bmp", "tiff"}};
  EXPECT_EQ(filter_patterns(images),
            (std::vector<std::string>{"*.jpg", "*.jpeg", "*.png", "*.heic", "*.webp", "*.bmp", "*.tiff"}));
}

TEST(SurfaceFormat, PrefersNonSrgbBgra) {
  using F = WGPUTextureFormat;
  struct Case {
    std::vector<F> offered;
    F chosen;
  };
  // The place in the offered list does not decide: BGRA8Unorm wins even when listed second, and
  // RGBA8Unorm wins over its sRGB form. A lone sRGB format is accepted, and an empty offer gives
  // Undefined.
  const Case cases[] = {
      {{WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm}, WGPUTextureFormat_BGRA8Unorm},
      {{WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm}, WGPUTextureFormat_BGRA8Unorm},
      {{WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_RGBA8Unorm}, WGPUTextureFormat_RGBA8Unorm},
      {{WGPUTextureFormat_BGRA8UnormSrgb}, WGPUTextureFormat_BGRA8UnormSrgb},
      {{}, WGPUTextureFormat_Undefined},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_surface_format(c.offered), c.chosen);
}

TEST(CallbackGeometry, ViewportInPhysicalPixelsCutToTheTarget) {
  using V = std::array<float, 4>;
  // The first two arguments are opposite corners, the result is position and size: 1280 - 310 =
  // 970 wide and 800 - 40 = 760 high. A scale of 2 doubles all four numbers.
  EXPECT_EQ(callback_viewport({310, 40}, {1280, 800}, {0, 0}, {1, 1}, 1280, 800), (V{310, 40, 970, 760}));
  EXPECT_EQ(callback_viewport({310, 40}, {1280, 800}, {0, 0}, {2, 2}, 2560, 1600), (V{620, 80, 1940, 1520}));
  EXPECT_EQ(callback_viewport({-10, 0}, {100, 50}, {0, 0}, {1, 1}, 80, 40), (V{0, 0, 80, 40}));
  // A rectangle without width, or one starting at x = 90 beside a target 80 wide, gives no
  // viewport rather than an empty one.
  EXPECT_EQ(callback_viewport({10, 10}, {10, 50}, {0, 0}, {1, 1}, 80, 80), std::nullopt);
  EXPECT_EQ(callback_viewport({90, 10}, {120, 50}, {0, 0}, {1, 1}, 80, 80), std::nullopt);
}

TEST(CallbackGeometry, ScissorRoundsOutwardAndCuts) {
  using S = std::array<std::uint32_t, 4>;
  // The left and top edges round down, 310.5 to 310 and 40.2 to 40, and the size is then measured
  // from there: 1280 - 310 = 970.
  EXPECT_EQ(clip_scissor({310.5f, 40.2f, 1280, 800}, {0, 0}, {1, 1}, 1280, 800), (S{310, 40, 970, 760}));
  EXPECT_EQ(clip_scissor({0, 0, 2000, 2000}, {0, 0}, {1, 1}, 1280, 800), (S{0, 0, 1280, 800}));
  EXPECT_EQ(clip_scissor({100, 100, 100, 200}, {0, 0}, {1, 1}, 1280, 800), std::nullopt);
  // Scaling comes before the size is taken: 10 and 20 become 15 and 30, so the width is 15.
  EXPECT_EQ(clip_scissor({10, 10, 20, 20}, {0, 0}, {1.5f, 1.5f}, 1280, 800), (S{15, 15, 15, 15}));
}

}  // namespace
}  // namespace qorm::platform

namespace qorm::platform {
namespace {

// A GUI context whose atlas is built after the fonts were installed.
class FontAtlas : public ::testing::Test {
 protected:
  // Made in the constructor, so the context already exists when a derived fixture's SetUp installs
  // fonts.
  FontAtlas() { ImGui::CreateContext(); }
  ~FontAtlas() override { ImGui::DestroyContext(); }
  // Asking for the pixels makes ImGui build the atlas, so the fonts must have been added before
  // this call. The pixels belong to the atlas.
  bool build() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return pixels != nullptr && w > 0 && h > 0;
  }
};

TEST_F(FontAtlas, WithoutUsableFontFilesTheInterfaceFontsStillBuild) {
  const auto texts = qorm::interface_texts();
  const FontData garbage{{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!', '!'}, 0, "garbage.ttc"};
  // The files are present but hold no font, so the fallback has to start from a failed parse and
  // not just from a missing file.
  install_fonts({garbage, garbage, garbage, garbage, garbage}, texts);
  ASSERT_TRUE(build());
  const FontSet fonts = ui_fonts();
  ASSERT_TRUE(fonts.body && fonts.small && fonts.heading && fonts.hint && fonts.mono);
  EXPECT_FLOAT_EQ(fonts.small->FontSize, 11.0f);
  EXPECT_FLOAT_EQ(fonts.heading->FontSize, 15.0f);
  EXPECT_FLOAT_EQ(fonts.hint->FontSize, 18.0f);
  // The NoFallback lookup returns null for a missing glyph. FindGlyph could return the substitute
  // glyph and hide the gap.
  EXPECT_EQ(fonts.body->FindGlyphNoFallback(U'中'), nullptr);
  EXPECT_NE(fonts.body->FindGlyphNoFallback(U'Q'), nullptr);
}

// The fonts as the program installs them from this system's files.
class SystemFonts : public FontAtlas {
 protected:
  // Skipping or failing here also keeps the test body from running, so the bodies may dereference
  // text, strong and cjk unchecked.
  void SetUp() override {
    files_ = read_interface_font_files();
    if (!files_.text || !files_.strong || !files_.cjk) GTEST_SKIP() << "needs fonts-noto-core and fonts-noto-cjk";
    texts_ = qorm::interface_texts();
    install_fonts(files_, texts_);
    ASSERT_TRUE(build());
  }
  // A reference cannot be null, so a missing glyph is recorded as a failure and an empty static
  // glyph is returned, which lets the remaining checks go on.
  static const ImFontGlyph& glyph(ImFont* font, ImWchar c) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(c);
    EXPECT_NE(g, nullptr) << "U+" << std::hex << int(c);
    static const ImFontGlyph none{};
    return g ? *g : none;
  }
  // Share of the glyph's box covered by ink, read from the atlas.
  static double ink_share(const ImFontGlyph& g) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    // Texture coordinates run from 0 to 1; times the atlas size plus 0.5, they round to the
    // nearest pixel edge.
    const int x0 = int(g.U0 * w + 0.5f), x1 = int(g.U1 * w + 0.5f);
    const int y0 = int(g.V0 * h + 0.5f), y1 = int(g.V1 * h + 0.5f);
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += pixels[y * w + x] / 255.0;
    // The lower limit of 1 avoids a division by zero for a glyph with an empty box.
    return sum / std::max(1, (x1 - x0) * (y1 - y0));
  }
  static float height(const ImFontGlyph& g) { return g.Y1 - g.Y0; }
  InterfaceFontFiles files_;
  std::vector<std::string_view> texts_;
};

TEST_F(SystemFonts, CjkFontServesOnlyTheInterfaceGlyphs) {
  // Only the interface's own glyphs: the atlas uploaded at start-up stays
  // one small texture (today 512 x 2048; all of CJK at five sizes would
  // need several 4096 x 4096).
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  // One factor is widened before the multiplication so that the product cannot overflow an int.
  EXPECT_LE(std::int64_t(w) * h, 2048 * 2048) << w << " x " << h;
  const FontSet f = ui_fonts();
  for (ImFont* font : {f.body, f.small, f.heading, f.hint, f.mono}) {
    EXPECT_NE(font->FindGlyphNoFallback(U'中'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(U'\u2014'), nullptr);
    EXPECT_EQ(font->FindGlyphNoFallback(U'一'), nullptr) << "a glyph no text uses";
  }
}

// Heights of the rasterised glyph boxes: "预", "图", "导" of the headings
// against the capital "P" of "PLY" in the same font. (Glyphs with a hook
// below the line, such as "览", reach further down by design.)
constexpr ImWchar kIdeographs[] = {0x9884, 0x56FE, 0x5BFC};

TEST_F(SystemFonts, ChineseGlyphsHaveTheHeightOfTheLatinCapitalsBesideThem) {
  // At the interface sizes boxes are whole pixels: at most one pixel apart
  // (the ideographs reach a little below the baseline).
  const FontSet f = ui_fonts();
  for (ImFont* font : {f.body, f.small, f.heading, f.hint}) {
    for (ImWchar c : kIdeographs) {
      EXPECT_NEAR(height(glyph(font, c)), height(glyph(font, 'P')), 1.0f)
          << "size " << font->FontSize << " U+" << std::hex << int(c);
    }
  }
}

TEST_F(SystemFonts, AtALargeSizeTheMatchedHeightsAgreeWithinATenth) {
  // The same merge as the interface fonts, large enough that whole pixels
  // do not hide a wrong scale.
  ImGui::DestroyContext();
  // SetUp has already built the first context's atlas, so a new context supplies an empty one.
  // Font pointers from before are dead now; the fixture's destructor destroys this new context.
  ImGui::CreateContext();
  install_fonts(files_, texts_);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  constexpr float kSize = 64.0f;
  ImFontConfig latin;
  // The atlas will not free these bytes, which belong to files_ and must stay alive until the
  // build below.
  latin.FontDataOwnedByAtlas = false;
  latin.FontNo = files_.text->face_index;
  // Static because ImGui keeps the pointer to the ranges and reads them only when the atlas is
  // built.
  static const ImWchar kLatin[] = {0x20, 0x7E, 0};
  ImFont* big = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(files_.text->bytes.data()), int(files_.text->bytes.size()), kSize,
                                           &latin, kLatin);
  ImFontConfig merge;
  merge.FontDataOwnedByAtlas = false;
  // Merging adds glyphs to the font added just before, so the Latin font must come first. Both
  // scripts are then found through big.
  merge.MergeMode = true;
  merge.FontNo = files_.cjk->face_index;
  static const ImWchar kCjk[] = {0x56FE, 0x56FE, 0x5BFC, 0x5BFC, 0x9884, 0x9884, 0};
  const auto size = matched_cjk_size(*files_.text, *files_.cjk, kSize, 1.05f);
  ASSERT_TRUE(size);
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(files_.cjk->bytes.data()), int(files_.cjk->bytes.size()), *size, &merge, kCjk);
  ASSERT_TRUE(build());
  for (ImWchar c : kIdeographs) {
    EXPECT_NEAR(height(glyph(big, c)) / height(glyph(big, 'P')), 1.0f, 0.10f) << "U+" << std::hex << int(c);
  }
}

TEST_F(SystemFonts, HeadingsAreBoldInBothScriptsAndTheBodyIsProportional) {
  const FontSet f = ui_fonts();
  // The share is relative to the glyph's own box, so the larger heading size alone does not raise
  // it. If the body covers 0.40 of its box, the heading must cover more than 0.46.
  EXPECT_GT(ink_share(glyph(f.heading, 'P')), 1.15 * ink_share(glyph(f.body, 'P'))) << "Latin heading not bold";
  EXPECT_GT(ink_share(glyph(f.heading, 0x9884)), 1.15 * ink_share(glyph(f.body, 0x9884)))
      << "Chinese heading not bold";
  EXPECT_LT(glyph(f.body, 'i').AdvanceX * 2.0f, glyph(f.body, 'W').AdvanceX) << "body text not proportional";
  EXPECT_FLOAT_EQ(glyph(f.mono, 'i').AdvanceX, glyph(f.mono, 'W').AdvanceX) << "log text not monospace";
  // The byline's middle dot is a real glyph, not the missing-glyph box.
  for (ImFont* font : {f.body, f.small}) EXPECT_NE(font->FindGlyphNoFallback(U'\u00b7'), nullptr);
}

TEST_F(SystemFonts, MatchedSizeFollowsTheLatinSize) {
  const auto at13 = matched_cjk_size(*files_.text, *files_.cjk, 13.0f, 1.0f);
  const auto at26 = matched_cjk_size(*files_.text, *files_.cjk, 26.0f, 1.0f);
  ASSERT_TRUE(at13 && at26);
  // The matched size grows in proportion to the Latin one: doubling 13 to 26 must double the
  // result.
  EXPECT_NEAR(*at26, 2.0f * *at13, 1e-3f);
  const FontData garbage{{'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}, 0, "x"};
  EXPECT_FALSE(matched_cjk_size(garbage, *files_.cjk, 13.0f, 1.0f));
}

TEST(ImageDecoding, LogoIsTheEmbeddedRgbPicture) {
  const auto& logo = qorm::decode_logo();
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->width, 1254u);
  EXPECT_EQ(logo->height, 1254u);
  ASSERT_EQ(logo->pixels.size(), 1254u * 1254u * 4u);
  // Byte 3 is the first pixel's alpha, and a step that is a multiple of 4 stays on alpha: 3, 3991,
  // 7979. It samples one pixel in 997.
  for (std::size_t i = 3; i < logo->pixels.size(); i += 4 * 997) ASSERT_EQ(logo->pixels[i], 255) << "opaque";
  // The PNG itself is 8-bit RGB without alpha (colour type 2).
  const auto png = qorm::logo_png();
  // In a PNG the 8-byte signature, the chunk length and type, and the width and height fill bytes
  // 0 to 23, so the bit depth is byte 24 and the colour type byte 25.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 2);
}

TEST(ImageDecoding, BrokenBytesGiveNoImage) {
  const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_image_rgba(junk));
  EXPECT_FALSE(decode_image_rgba({}));
  const auto png = qorm::logo_png();
  // The first half keeps a valid signature and header, so here decoding has to fail later, in the
  // picture data.
  EXPECT_FALSE(decode_image_rgba(png.first(png.size() / 2))) << "a truncated PNG";
}

TEST(LastLogLine, FollowsLineEndings) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // One line ending at the end of the text is dropped, "\r\n" as a whole, and the rest after the
  // last "\n" is the answer: "a\nb\r\n" gives "b". A lone "\r" is no ending. Empty text has no
  // line, while "\n" has an empty one.
  const Case cases[] = {
      {"", std::nullopt},    {"\n", ""},           {"a\n", "a"},
      {"a\nb", "b"},         {"a\nb\n", "b"},      {"a\r\n", "a"},
      {"a\nb\r\n", "b"},     {"a\n\n", ""},        {"a\r", "a\r"},
      {"x\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SharedLog log;
    log.text = c.text;
    EXPECT_EQ(last_log_line(log), c.want) << c.text;
  }
}

TEST(AppendLog, AddsOneLineFeedPerText) {
  SharedLog log;
  append_log(log, "one");
  append_log(log, "");
  // A line feed is added even where the text already ends in one, so "two\n" leaves an empty line
  // behind it.
  append_log(log, "two\n");
  EXPECT_EQ(log.text, "one\n\ntwo\n\n");
}

}  // namespace
}  // namespace qorm::platform
