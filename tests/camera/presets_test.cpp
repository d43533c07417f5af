// The presets file: exact written text, the reading rules, and the round
// trip through a file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/presets.h"

namespace qorm {
namespace {

ControlPreset preset(NavMode mode, float speed, float sens, float pan, float fov) {
  return {mode, speed, sens, pan, fov};
}

TEST(PresetsWrite, ExactBytes) {
  PresetStore store;
  store.presets["walk"] = preset(NavMode::Fps, 0.05f, 3.0f, 3.0f, 1.0471976f);
  store.presets["Birds \"eye\""] = preset(NavMode::Blender, 0.5f, 10, 0.1f, 0.2f);
  const char* expected =
      "{\n"
      "  \"presets\": {\n"
      "    \"Birds \\\"eye\\\"\": {\n"
      "      \"nav_mode\": \"Blender\",\n"
      "      \"fps_speed\": 0.5,\n"
      "      \"fps_sensitivity\": 10.0,\n"
      "      \"pan_speed\": 0.1,\n"
      "      \"fov_y\": 0.2\n"
      "    },\n"
      "    \"walk\": {\n"
      "      \"nav_mode\": \"Fps\",\n"
      "      \"fps_speed\": 0.05,\n"
      "      \"fps_sensitivity\": 3.0,\n"
      "      \"pan_speed\": 3.0,\n"
      "      \"fov_y\": 1.0471976\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(serialize_presets(store), expected);
}

TEST(PresetsWrite, EmptyStore) { EXPECT_EQ(serialize_presets({}), "{\n  \"presets\": {}\n}"); }

TEST(PresetsWrite, NumberTexts) {
  struct Case {
    float value;
    const char* text;
  } const cases[] = {
      {0.005f, "0.005"}, {1.0f, "1.0"},        {-2.0f, "-2.0"},       {0.1f + 0.2f, "0.3"},
      {1e20f, "1e20"},   {1.5e-8f, "1.5e-8"},  {NAN, "null"},         {INFINITY, "null"},
      {-0.0f, "-0.0"},   {16777216.0f, "16777216.0"},
  };
  for (const auto& c : cases) {
    PresetStore store;
    store.presets["n"] = preset(NavMode::Blender, c.value, 1, 1, 1);
    auto text = serialize_presets(store);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(std::string("\"fps_speed\": ") + c.text + ",\n"), std::string::npos)
        << c.text << " in\n" << *text;
  }
}

TEST(PresetsWrite, NameNotValidUtf8IsNotWritten) {
  PresetStore store;
  store.presets["bad\xff"] = {};
  EXPECT_FALSE(serialize_presets(store));
}

TEST(PresetsRead, RoundTripKeepsEveryValueAndName) {
  PresetStore store;
  store.presets["a"] = preset(NavMode::Fps, 0.0123457f, 0.5f, 4.99999f, 2.4999998f);
  store.presets["B"] = preset(NavMode::Blender, 0.5f, 10, 0.1f, 0.05f);
  store.presets["中文 name"] = {};
  store.presets["tab\tand\\slash"] = {};
  auto text = serialize_presets(store);
  ASSERT_TRUE(text);
  EXPECT_EQ(parse_presets(*text), store);
}

TEST(PresetsRead, NonFiniteNumbersWrittenAsNullLoadAgain) {
  PresetStore store;
  store.presets["broken fov"] = preset(NavMode::Blender, 0.05f, 3, 3, NAN);
  store.presets["other"] = {};
  auto parsed = parse_presets(*serialize_presets(store));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(std::isnan(parsed->presets.at("broken fov").fov_y));
  EXPECT_EQ(parsed->presets.at("other"), ControlPreset{});
}

TEST(PresetsRead, NamesAreOrderedByBytes) {
  auto parsed = parse_presets(R"({"presets": {
    "apple": [ "Fps", 1, 1, 1, 1 ],
    "Banana": [ "Fps", 1, 1, 1, 1 ],
    "_x": [ "Fps", 1, 1, 1, 1 ],
    "Ä": [ "Fps", 1, 1, 1, 1 ],
    "Zed": [ "Fps", 1, 1, 1, 1 ]}})");
  ASSERT_TRUE(parsed);
  std::vector<std::string> names;
  for (const auto& [name, p] : parsed->presets) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Banana", "Zed", "_x", "apple", "Ä"}));
}

TEST(PresetsRead, AcceptedForms) {
  const ControlPreset fps{NavMode::Fps, 0.25f, 2, 1, 0.75f};
  struct Case {
    const char* name;
    const char* text;
    PresetStore expected;
  } const cases[] = {
      {"object form",
       R"({"presets":{"p":{"nav_mode":"Fps","fps_speed":0.25,"fps_sensitivity":2.0,"pan_speed":1.0,"fov_y":0.75}}})",
       {{{"p", fps}}}},
      {"integers and any key order",
       R"({"presets":{"p":{"fov_y":0.75,"pan_speed":1,"fps_sensitivity":2,"fps_speed":0.25,"nav_mode":"Fps"}}})",
       {{{"p", fps}}}},
      {"unknown keys skipped at both levels, whatever their values",
       R"({"version":[1,{"deep":[[[[]]]]}],"presets":{"p":{"nav_mode":"Fps","extra":{"a":[1,2]},"fps_speed":0.25,
          "fps_sensitivity":2,"pan_speed":1,"fov_y":0.75,"extra":null}},"note":"x","note":false})",
       {{{"p", fps}}}},
      {"preset as an array", R"({"presets":{"p":["Fps",0.25,2,1,0.75]}})", {{{"p", fps}}}},
      {"top level as an array", R"([{"p":["Fps",0.25,2,1,0.75]}])", {{{"p", fps}}}},
      {"later duplicate name wins", R"({"presets":{"p":["Blender",1,1,1,1],"p":["Fps",0.25,2,1,0.75]}})",
       {{{"p", fps}}}},
      {"empty map", R"({"presets":{}})", {}},
      {"white space around", " \n\t{\"presets\":{}}\r\n ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_presets(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(PresetsRead, Rejections) {
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"empty text", ""},
      {"not JSON", "presets"},
      {"trailing garbage", R"({"presets":{}} x)"},
      {"truncated", R"({"presets":{"p":["Fps",1,1,1,1]})"},
      {"byte order mark", "\xEF\xBB\xBF{\"presets\":{}}"},
      {"invalid UTF-8 in a name", "{\"presets\":{\"\xC3\":[\"Fps\",1,1,1,1]}}"},
      {"missing presets", R"({"other":{}})"},
      {"presets twice", R"({"presets":{},"presets":{}})"},
      {"presets not a map", R"({"presets":[]})"},
      {"top level a string", R"("presets")"},
      {"top level array of two", R"([{},{}])"},
      {"top level empty array", R"([])"},
      {"missing fov_y", R"({"presets":{"p":{"nav_mode":"Fps","fps_speed":1,"fps_sensitivity":1,"pan_speed":1}}})"},
      {"repeated fps_speed",
       R"({"presets":{"p":{"nav_mode":"Fps","fps_speed":1,"fps_speed":1,"fps_sensitivity":1,"pan_speed":1,"fov_y":1}}})"},
      {"unknown mode", R"({"presets":{"p":["WASD",1,1,1,1]}})"},
      {"mode in other case", R"({"presets":{"p":["fps",1,1,1,1]}})"},
      {"number as text", R"({"presets":{"p":["Fps","1",1,1,1]}})"},
      {"boolean number", R"({"presets":{"p":["Fps",1,true,1,1]}})"},
      {"array of four", R"({"presets":{"p":["Fps",1,1,1]}})"},
      {"array of six", R"({"presets":{"p":["Fps",1,1,1,1,1]}})"},
      {"preset a number", R"({"presets":{"p":3}})"},
      {"one bad preset spoils all", R"({"presets":{"good":["Fps",1,1,1,1],"bad":["Fps",1,1,1]}})"},
      {"number out of range", R"({"presets":{"p":["Fps",1e400,1,1,1]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_presets(c.text));
  }
}

TEST(PresetsRead, DeepNestingInAnUnknownKeyIsHandled) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(parse_presets(R"({"junk":)" + deep + R"(,"presets":{}})"));
}

class PresetsFile : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("qorm_presets_test_" + std::to_string(::getpid()));
  std::filesystem::path file_ = dir_ / "qorm_presets.json";
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read_back() {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(PresetsFile, SaveThenLoad) {
  PresetStore store;
  store.presets["one"] = preset(NavMode::Fps, 0.1f, 1, 2, 0.9f);
  store.presets["two"] = {};
  save_presets_to(file_, store);
  EXPECT_EQ(read_back(), *serialize_presets(store));
  EXPECT_EQ(load_presets_from(file_), store);

  // A save writes exactly the store: a smaller one truncates the file.
  store.presets.erase("one");
  save_presets_to(file_, store);
  EXPECT_EQ(read_back(), *serialize_presets(store));
}

TEST_F(PresetsFile, MissingOrMalformedFileGivesAnEmptyStore) {
  EXPECT_EQ(load_presets_from(file_), PresetStore{});
  std::ofstream(file_, std::ios::binary) << R"({"presets":{"p":["Fps",1,1,1]}})";
  EXPECT_EQ(load_presets_from(file_), PresetStore{});
  EXPECT_EQ(load_presets_from(dir_), PresetStore{});  // a folder, not a file
}

TEST_F(PresetsFile, UnwritablePlaceIsIgnored) {
  save_presets_to(dir_ / "no such folder" / "qorm_presets.json", {});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no such folder"));
}

TEST(PresetsPath, BesideTheExecutable) {
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(presets_path(), exe.parent_path() / "qorm_presets.json");
}

}  // namespace
}  // namespace qorm
