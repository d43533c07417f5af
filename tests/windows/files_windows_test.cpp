// The platform's file steps with Windows names: a file in a folder named
// "сцены 场景" is written, replaced, read back and moved aside, and a path
// survives the round trip through UTF-8 text; the presets file lives beside
// the executable or in %APPDATA%.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "app/presets/presets.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

TEST(WindowsFiles, ReplaceReadAndMoveAsideUnderANonAsciiFolder) {
  qorm::test::TempFolder temp;
  const fs::path dir = temp.path() / qorm::path_from_utf8("сцены 场景");
  fs::create_directories(dir);
  const fs::path file = dir / qorm::path_from_utf8("presets ü.json");

  ASSERT_TRUE(qorm::platform::replace_file(file, "first"));
  ASSERT_TRUE(qorm::platform::replace_file(file, "second, longer"));
  auto read = qorm::platform::read_whole_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "second, longer");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  auto bak = qorm::platform::move_aside(file);
  ASSERT_TRUE(bak) << bak.error();
  EXPECT_EQ(bak->filename(), qorm::path_from_utf8("presets ü.json.bak"));
  auto missing = qorm::platform::read_whole_file(file);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing);
}

TEST(WindowsFiles, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  qorm::test::TempFolder temp;
  const fs::path file = temp.path() / "kept.json";
  ASSERT_TRUE(qorm::platform::replace_file(file, "old"));
  // A folder in the way of the rename: the replacement fails.
  const fs::path blocked = temp.path() / "folder";
  fs::create_directory(blocked);
  auto failed = qorm::platform::replace_file(blocked, "new");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error"), std::string::npos) << failed.error();
  EXPECT_EQ(*qorm::platform::read_whole_file(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST(WindowsFiles, PathsRoundTripThroughUtf8) {
  for (const char* text : {"C:\\сцены 场景\\scene.ply", "relative\\ü\\x.spz", "\\\\server\\share\\😀.sog"}) {
    EXPECT_EQ(qorm::path_to_utf8(qorm::path_from_utf8(text)), text);
  }
  EXPECT_FALSE(qorm::platform::executable_dir().empty());
  EXPECT_TRUE(qorm::platform::folder_writable(fs::temp_directory_path()));
  EXPECT_FALSE(qorm::platform::folder_writable("C:\\no such folder\\at all"));
}

TEST(WindowsFiles, PresetsLiveBesideTheExecutableWhereWritableElseInAppData) {
  qorm::test::TempFolder temp;
  const fs::path appdata = temp.path() / qorm::path_from_utf8("Roaming ü");
  const wchar_t* old = ::_wgetenv(L"APPDATA");
  const std::wstring saved = old ? old : L"";
  ::_wputenv_s(L"APPDATA", appdata.c_str());
  EXPECT_EQ(qorm::config_presets_path(), appdata / "qorm" / "qorm_presets.json");
  const qorm::PresetsFile writable = qorm::locate_presets_for(temp.path());
  EXPECT_EQ(writable.path, temp.path() / "qorm_presets.json");
  EXPECT_FALSE(writable.legacy);
  const fs::path missing = temp.path() / "no such folder";
  const qorm::PresetsFile elsewhere = qorm::locate_presets_for(missing);
  EXPECT_EQ(elsewhere.path, appdata / "qorm" / "qorm_presets.json");
  EXPECT_EQ(elsewhere.legacy, missing / "qorm_presets.json");
  ::_wputenv_s(L"APPDATA", saved.c_str());
}
