// The two text tables: keys, order, exact texts, language selection.
#include <gtest/gtest.h>

#include <set>

#include "app/ui/text_table.h"
#include "sharp/sharp_settings.h"

namespace qorm {
namespace {

// Checks the two text tables against fixed expectations. text_keys() and text_entries() run in the
// same order, so entry i of a language is the text of key i, and the tests lean on that to compare
// the languages and to name a failing entry. The extra texts are a separate set, reached from a
// table rather than from a language. A text inserted in the middle of the table shifts the indices
// after it and makes the fixed ones used here wrong.
TEST(TextTable, KeysAreTheFortyFourInTableOrder) {
  const auto& keys = text_keys();
  ASSERT_EQ(keys.size(), 44u);
  EXPECT_EQ(keys.front(), "app_title");
  EXPECT_EQ(keys[7], "sharp_about");
  EXPECT_EQ(keys[29], "help_up_down");
  EXPECT_EQ(keys[39], "open_or_drop");
  EXPECT_EQ(keys.back(), "done_output");
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), 44u) << "keys are unique";
}

TEST(TextTable, ExtraTextsFollowTheTablesLanguage) {
  const ExtraTexts& en = extra_texts(text_table(Language::English));
  const ExtraTexts& zh = extra_texts(text_table(Language::Chinese));
  EXPECT_EQ(en.loading.view(), "Loading ");
  EXPECT_EQ(en.cancel.view(), "Cancel");
  EXPECT_EQ(zh.loading.view(), "\u6b63\u5728\u52a0\u8f7d ");
  EXPECT_EQ(zh.cancel.view(), "\u53d6\u6d88");
  EXPECT_EQ(en.save_as.view(), "Save as\u2026");
  EXPECT_EQ(zh.save_as.view(), "\u53e6\u5b58\u4e3a\u2026");
  EXPECT_EQ(en.edit_heading.view(), "Edit");
  EXPECT_EQ(zh.edit_heading.view(), "\u7f16\u8f91");
  // A set drops repeats, so the sizes agree only if no two entries of the list have the same text.
  const auto all = extra_text_entries();
  EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), all.size()) << "every text in the glyph list";
}

TEST(TextTable, EntriesByIndexInBothLanguages) {
  struct Case {
    std::size_t index;
    std::string_view english, chinese;
  };
  // Each index must stay below the 44 entries; 43, the last one, is the highest used here.
  const Case cases[] = {
      {0, "Harlune Image to Gauss", "图片转高斯椭球"},
      {2, "Open .ply file...", "打开 .ply 文件..."},
      {3, "gaussians", "个高斯"},
      {8, "Setup ml-sharp (auto download & install)", "安装 ml-sharp (自动下载并配置)"},
      {9, "Requires: git, Python 3.13 (recommended)", "需要: git、Python 3.13（推荐）"},
      {26, "Mouse captured - Esc to release", "鼠标已捕获 - Esc 释放"},
      {29, "Space: up  Ctrl: down", "空格: 上升  Ctrl: 下降"},
      {39, "Open or drop a .ply file", "打开或拖入 .ply 文件"},
      {40, "Ready", "就绪"},
      {41, "Select input image and output directory first", "请先选择输入图片和输出目录"},
      {43, "Done! Output:", "完成! 输出:"},
  };
  const auto en = text_entries(text_table(Language::English));
  const auto zh = text_entries(text_table(Language::Chinese));
  for (const auto& c : cases) {
    EXPECT_EQ(en[c.index].view(), c.english) << text_keys()[c.index];
    EXPECT_EQ(zh[c.index].view(), c.chinese) << text_keys()[c.index];
  }
}

TEST(TextTable, SharpAboutIsThreeLinesWithTheRepositoryAddress) {
  // The expected text is built from the constant, so the shown address cannot drift from
  // kSharpRepoUrl unnoticed.
  const std::string repo(kSharpRepoUrl);
  EXPECT_EQ(text_table(Language::English).sharp_about.view(),
            "External integration: Apple SHARP \u2014 single-image 3D Gaussian Splatting.\n"
            "Source: " + repo + "\nLicense: Apple Sample Code License");
  EXPECT_EQ(text_table(Language::Chinese).sharp_about.view(),
            "外部集成 Apple SHARP \u2014 单图生成 3D 高斯椭球\n来源: " + repo + "\n许可: Apple Sample Code License");
}

TEST(TextTable, EveryTextIsNulTerminatedWithItsByteLength) {
  for (Language language : {Language::English, Language::Chinese}) {
    for (const UiText& t : text_entries(text_table(language))) {
      EXPECT_FALSE(t.view().empty());
      // size() is the count of bytes without the terminator, 6 for the two characters of the
      // Chinese "Ready". The element right after them must be NUL, and as length() stops at the
      // first NUL, the next check also rules out one inside the text.
      EXPECT_EQ(t.c_str()[t.size()], '\0');
      EXPECT_EQ(std::char_traits<char>::length(t.c_str()), t.size());
    }
  }
}

TEST(TextTable, SelectionFollowsTheLanguage) {
  EXPECT_EQ(text_table(Language::English).ready.view(), "Ready");
  EXPECT_EQ(text_table(Language::Chinese).ready.view(), "就绪");
  // Each language has its own texts: apart from the few that are the same
  // in both (names and key labels), no entry of one table shows the other
  // language's text.
  const std::set<std::string_view> same_in_both = {};
  const auto en = text_entries(text_table(Language::English));
  const auto zh = text_entries(text_table(Language::Chinese));
  // The loop reads both lists and the keys with one index, so unequal lengths have to stop the
  // test here.
  ASSERT_EQ(en.size(), zh.size());
  for (std::size_t i = 0; i < en.size(); ++i) {
    const std::string_view key = text_keys()[i];
    if (same_in_both.contains(key)) EXPECT_EQ(en[i].view(), zh[i].view()) << key;
    else EXPECT_NE(en[i].view(), zh[i].view()) << key;
  }
}

}  // namespace
}  // namespace qorm
