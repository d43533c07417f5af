// Status line text and colour, drop filtering, shown file names.
#include <gtest/gtest.h>

#include "app/scene/dropped_files.h"
#include "app/scene/scene_name.h"
#include "app/ui/status_line.h"
#include "app/ui/text_tail.h"

namespace qorm {
namespace {

// A failing tool's 300 lines of errors, a minified file quoted whole, a
// short status: what the status line lays out.
TEST(TextTail, KeepsTheLastLinesWithinTheByteLimit) {
  std::string lines;
  for (int i = 1; i <= 300; ++i) lines += "line " + std::to_string(i) + ": Traceback, progress bar etc.\n";
  struct Case {
    std::string text;
    std::size_t max_lines, max_bytes;
    std::string shown;
    bool truncated;
  };
  // The line limit and the byte limit both apply, and neither counts the mark in front. With
  // max_lines 2, "a\nb\nc\nd" becomes the mark and its last two lines. A cut text loses its
  // closing line feed, as the 300 lines do; one that fits keeps it, as "a\nb\nc\n" does. For the
  // two glyphs, 6 bytes in all, the last 4 would start inside the first one, so the start moves on
  // to byte 3 and 3 bytes are shown.
  const Case cases[] = {
      {"Loaded a.ply (3 gaussians)", 4, 100, "Loaded a.ply (3 gaussians)", false},
      {"a\nb\nc\n", 3, 100, "a\nb\nc\n", false},  // a closing line feed is not a fourth line
      {"a\nb\nc\nd", 2, 100, "\u2026\nc\nd", true},
      {lines, 2, 4096,
       "\u2026\nline 299: Traceback, progress bar etc.\nline 300: Traceback, progress bar etc.", true},
      {std::string(8000, 'x'), 40, 10, "\u2026\nxxxxxxxxxx", true},
      // The byte cut never splits a UTF-8 sequence: 4 bytes of "中中" is one glyph.
      {"\u4e2d\u4e2d", 40, 4, "\u2026\n\u4e2d", true},
  };
  for (const Case& c : cases) {
    const TextTail tail = text_tail(c.text, c.max_lines, c.max_bytes);
    EXPECT_EQ(tail.shown, c.shown) << c.text.substr(0, 40);
    EXPECT_EQ(tail.truncated, c.truncated) << c.text.substr(0, 40);
  }
}

TEST(StatusLine, TextAndColour) {
  struct Case {
    Status status;
    bool predicting;
    std::string_view shown;
    Rgb color;
  };
  const Rgb grey{140, 140, 160}, yellow{255, 200, 80}, red{255, 100, 100};
  // An error kind gives red even during a prediction; otherwise yellow means a run is going on and
  // grey that none is. A default Status has no text and shows as "Ready" under the same colour
  // rule.
  const Case cases[] = {
      {{}, false, "Ready", grey},
      {{}, true, "Ready", yellow},
      {Status::info("Loaded a.ply (3 gaussians)"), false, "Loaded a.ply (3 gaussians)", grey},
      {Status::info("Running ml-sharp predict..."), true, "Running ml-sharp predict...", yellow},
      {Status::error("Error: Cannot open file: x"), true, "Error: Cannot open file: x", red},
      {Status::error("Failed:\nRuntimeError: CUDA missing\n"), false, "Failed:\nRuntimeError: CUDA missing\n", red},
      {{"Error: could not save presets to p", StatusKind::PresetsSaveError}, false,
       "Error: could not save presets to p", red},
      // The kind decides, never the words.
      {Status::info("Error-free.ply loaded"), false, "Error-free.ply loaded", grey},
  };
  const TextTable& en = text_table(Language::English);
  for (const auto& c : cases) {
    const auto shown = status_text(c.status.text, en);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(status_color(c.status.kind, c.predicting), c.color) << c.status << " predicting=" << c.predicting;
  }
  // An empty status is filled from the table passed in, so it follows the language.
  EXPECT_EQ(status_text("", text_table(Language::Chinese)), "就绪");
}

TEST(DroppedFiles, OpenDialogOffersEverySceneFormatAndKeepsPly) {
  const auto filters = scene_file_filters();
  // Stops the test before filters[0] and filters[1] are read from a shorter list.
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(platform::filter_patterns(filters[0]), (std::vector<std::string>{"*.ply", "*.spz", "*.sog", "*.splat"}));
  EXPECT_EQ(filters[1].name, "PLY");
  EXPECT_EQ(platform::filter_patterns(filters[1]), std::vector<std::string>{"*.ply"});
}

TEST(DroppedFiles, FirstExactSceneExtensionInDropOrder) {
  using platform::DroppedFile;
  using P = std::filesystem::path;
  struct Case {
    std::vector<DroppedFile> dropped;
    std::optional<P> picked;
  };
  // The first entry with a scene extension wins, whatever its format: in the drop of notes.txt,
  // scene.spz and b.ply that is scene.spz. Letter case is ignored, but the last extension must
  // match whole, so .splats and .ply.txt fail while .tar.ply passes. Entries without a path are
  // skipped rather than ending the search.
  const Case cases[] = {
      {{}, std::nullopt},
      {{P("/a/notes.txt"), P("/a/scene.ply")}, P("/a/scene.ply")},
      {{P("/a/first.ply"), P("/a/second.ply")}, P("/a/first.ply")},
      {{P("/a/SCENE.PLY"), P("/a/b.Ply")}, P("/a/SCENE.PLY")},
      {{std::nullopt, P("/a/x.ply")}, P("/a/x.ply")},
      {{P("")}, std::nullopt},
      {{P("/a/.ply")}, std::nullopt},  // a hidden file without extension
      {{P("/a/archive.tar.ply")}, P("/a/archive.tar.ply")},
      {{P("/a/scene.ply.txt")}, std::nullopt},
      {{P("/a/plyfile")}, std::nullopt},
      {{P("/a/notes.txt"), P("/a/scene.spz"), P("/a/b.ply")}, P("/a/scene.spz")},
      {{P("/a/scene.sog")}, P("/a/scene.sog")},
      {{P("/a/scene.splat")}, P("/a/scene.splat")},
      {{P("/a/scene.compressed.ply")}, P("/a/scene.compressed.ply")},
      {{P("/a/x.splats"), P("/a/SCENE.SPZ"), P("/a/x.Sog")}, P("/a/SCENE.SPZ")},
      {{P("/a/x.Sog")}, P("/a/x.Sog")},
      {{P("/a/x.SPLAT")}, P("/a/x.SPLAT")},
      {{P("/a/x.splats"), P("/a/x.spz.zip"), P("/a/x.PLY.txt")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_dropped_scene(c.dropped), c.picked);
}

TEST(DroppedFiles, ADropWithoutASceneNamesTheFirstFile) {
  using platform::DroppedFile;
  using P = std::filesystem::path;
  struct Case {
    std::vector<DroppedFile> dropped;
    std::optional<std::string> status;
  };
  // There is a message just when some entry has a path and none is a scene. It names the first
  // entry with a path by its last component, here x.spz.zip after a skipped empty entry; UPPER.SPZ
  // counts as a scene and so suppresses it.
  const Case cases[] = {
      {{}, std::nullopt},
      {{std::nullopt}, std::nullopt},
      {{P("/a/notes.txt")}, "Error: notes.txt is not a scene file (.ply, .spz, .sog or .splat)"},
      {{std::nullopt, P("/a/b/x.spz.zip"), P("/a/y.doc")}, "Error: x.spz.zip is not a scene file (.ply, .spz, .sog or .splat)"},
      {{P("/a/notes.txt"), P("/a/UPPER.SPZ")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dropped_without_scene_text(c.dropped), c.status);
}

TEST(SceneName, LastComponentAsLossyText) {
  struct Case {
    std::string path, name;
  };
  // Bytes that are not valid UTF-8 turn into U+FFFD, written here as EF BF BD. E5 9C is a proper
  // start of a sequence and is replaced as one; in ED A0 80 the A0 may not follow ED, so each byte
  // gets its own. The last three paths have no file name: for "/data/.." that differs from
  // std::filesystem, whose filename() would return "..".
  const Case cases[] = {
      {"/data/scenes/garden.ply", "garden.ply"},
      {"garden.ply", "garden.ply"},
      {"/data/场景.ply", "场景.ply"},
      {"/data/bad\xff.ply", "bad\xEF\xBF\xBD.ply"},
      {"/data/cut\xe5\x9c.ply", "cut\xEF\xBF\xBD.ply"},  // truncated sequence: one replacement
      {"/data/\xed\xa0\x80.ply", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.ply"},  // surrogate half
      {"/", ""},
      {"", ""},
      {"/data/..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scene_file_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace qorm
