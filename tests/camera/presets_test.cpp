// The presets file: exact written text, the reading rules, and the round
// trip through a file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "app/main_app.h"
#include "app/navigation/navigation_actions.h"
#include "app/presets/presets.h"
#include "platform/log.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the bytes are compared without line-end translation. A file that cannot
// be opened gives an empty string, which shows up as a failed comparison.
std::string testing_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order is that of the struct's fields and of the array form in the file: mode, fps_speed,
// fps_sensitivity, pan_speed, fov_y. Swapped floats would still compile.
ControlPreset preset(NavMode mode, float speed, float sens, float pan, float fov) {
  return {mode, speed, sens, pan, fov};
}

TEST(PresetsWrite, ExactBytes) {
  PresetStore store;
  // "walk" is put in first but comes out second, because names are written in byte order and 'B'
  // sorts before 'w'. Whole numbers keep a ".0", and no line break follows the last brace.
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
    // The key before and the comma after pin the whole number: without the comma, "0.3" would also
    // match the start of "0.30000001".
    EXPECT_NE(text->find(std::string("\"fps_speed\": ") + c.text + ",\n"), std::string::npos)
        << c.text << " in\n" << *text;
  }
}

TEST(PresetsWrite, NameNotValidUtf8IsNotWritten) {
  PresetStore store;
  // The byte FF occurs nowhere in UTF-8. One such name makes the whole store fail to serialize,
  // rather than being dropped from the text.
  store.presets["bad\xff"] = {};
  EXPECT_FALSE(serialize_presets(store));
}

TEST(PresetsRead, RoundTripKeepsEveryValueAndName) {
  PresetStore store;
  // These values need up to eight digits to survive the trip. They also lie within the reader's
  // limits, as do the defaults used below; a value outside them would be dropped on reading and
  // the stores would differ.
  store.presets["a"] = preset(NavMode::Fps, 0.0123457f, 0.5f, 4.99999f, 2.4999998f);
  store.presets["B"] = preset(NavMode::Blender, 0.5f, 10, 0.1f, 0.05f);
  store.presets["中文 name"] = {};
  store.presets["tab\tand\\slash"] = {};
  auto text = serialize_presets(store);
  ASSERT_TRUE(text);
  EXPECT_EQ(parse_presets(*text), store);
}

TEST(PresetsRead, ValuesThatAreNotFiniteOrOutOfRangeAreRefused) {
  struct Case {
    const char* value;  // a preset as an array
    const char* why;    // what the refusal says, or "" when the preset is kept
  } const cases[] = {
      {R"(["Blender",0.05,3,3,null])", "fov_y null is not finite"},
      {R"(["Blender",null,3,3,1])", "fps_speed null is not finite"},
      {R"(["Blender",0.05,3,3,0])", "fov_y 0 is outside (0, 3.1415927)"},
      {R"(["Blender",0.05,3,3,3.1415927])", "fov_y 3.1415927 is outside (0, 3.1415927)"},
      {R"(["Blender",0.05,3,3,-1])", "fov_y -1 is outside (0, 3.1415927)"},
      {R"(["Fps",0.004,3,3,1])", "fps_speed 0.004 is outside [0.005, 0.5]"},
      {R"(["Fps",0.6,3,3,1])", "fps_speed 0.6 is outside [0.005, 0.5]"},
      {R"(["Fps",0.05,0.4,3,1])", "fps_sensitivity 0.4 is outside [0.5, 10]"},
      {R"(["Fps",0.05,11,3,1])", "fps_sensitivity 11 is outside [0.5, 10]"},
      {R"(["Fps",0.05,3,0,1])", "pan_speed 0 is outside [0.1, 5]"},
      {R"(["Fps",0.05,3,5.5,1])", "pan_speed 5.5 is outside [0.1, 5]"},
      {R"(["Fps",1e38,3,3,1])", "fps_speed 1e+38 is outside [0.005, 0.5]"},
      {R"(["Fps",0.005,0.5,0.1,0.05])", ""},  // every lower end, and a box-zoomed view
      {R"(["Fps",0.5,10,5,3.1])", ""},        // every upper end, and a wide framed view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> refused;
    // The bad value sits beside a good preset to show that only its own preset is lost and the
    // parse still succeeds. The limits of fov_y are exclusive at both ends, while those of the
    // other three are inclusive. 1e38 is still a finite float, so it is reported as out of range
    // and not as not finite.
    auto parsed = parse_presets(std::string(R"({"presets":{"kept":["Fps",0.1,1,1,1],"p":)") + c.value + "}}", &refused);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->presets.contains("kept"));
    if (*c.why) {
      EXPECT_FALSE(parsed->presets.contains("p"));
      // The list holds one entry per refused preset, with the name in front of the reason.
      EXPECT_EQ(refused, std::vector<std::string>{std::string("p: ") + c.why});
    } else {
      EXPECT_TRUE(parsed->presets.contains("p"));
      EXPECT_TRUE(refused.empty());
    }
  }
}

TEST(PresetsRead, NamesAreOrderedByBytes) {
  auto parsed = parse_presets(R"({"presets": {
    "apple": [ "Fps", 0.1, 1, 1, 1 ],
    "Banana": [ "Fps", 0.1, 1, 1, 1 ],
    "_x": [ "Fps", 0.1, 1, 1, 1 ],
    "Ä": [ "Fps", 0.1, 1, 1, 1 ],
    "Zed": [ "Fps", 0.1, 1, 1, 1 ]}})");
  ASSERT_TRUE(parsed);
  std::vector<std::string> names;
  for (const auto& [name, p] : parsed->presets) names.push_back(name);
  // Bytes compare as unsigned values: 'B' is 42 hex, 'Z' 5A, '_' 5F and 'a' 61. "Ä" starts with C3
  // and so comes last; a signed comparison would put it first.
  EXPECT_EQ(names, (std::vector<std::string>{"Banana", "Zed", "_x", "apple", "Ä"}));
}

TEST(PresetsRead, AcceptedForms) {
  // All five values lie within the reader's limits, so a failing case points at the form of the
  // text and not at a number.
  const ControlPreset fps{NavMode::Fps, 0.25f, 2, 1, 0.75f};
  // A preset may be an object with its keys in any order, or an array in field order, and the top
  // level may likewise be an array of one. Unknown keys may even repeat ("extra" and "note" do),
  // whereas a repeated known key is an error, as the rejections below show.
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
      {"later duplicate name wins", R"({"presets":{"p":["Blender",0.1,1,1,1],"p":["Fps",0.25,2,1,0.75]}})",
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

// A name with ill-formed UTF-8 is left out and named in `refused`; the
// other presets of the file are kept.
TEST(PresetsRead, NameNotValidUtf8IsLeftOutAndTheRestKept) {
  struct Case {
    const char* name;
    // The literal is split between \xFF and the letter c because a hex escape takes in every hex
    // digit that follows it; unsplit, the c would become part of the escape.
    std::string text;
    // In the byte order of the names, as the store iterates. It is empty where the only preset is
    // left out, yet the parse still succeeds.
    std::vector<std::string> kept;
  } const cases[] = {
      {"a lone lead byte", "{\"presets\":{\"\xC3\":[\"Fps\",0.05,3,3,1],\"ok\":[\"Fps\",0.05,3,3,1]}}", {"ok"}},
      {"a byte FF among good names",
       "{\"presets\":{\"a\":[\"Fps\",0.05,3,3,1],\"b\xFF" "c\":[\"Fps\",0.05,3,3,1],\"\xC3\xA9t\xC3\xA9\":[\"Fps\",0.05,3,3,1]}}",
       {"a", "\xC3\xA9t\xC3\xA9"}},
      {"a cut character at the end of a name", "{\"presets\":{\"x\xE4\xB8" "\":[\"Fps\",0.05,3,3,1]}}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> refused;
    const auto store = parse_presets(c.text, &refused);
    ASSERT_TRUE(store);
    std::vector<std::string> kept;
    for (const auto& [name, preset] : store->presets) kept.push_back(name);
    EXPECT_EQ(kept, c.kept);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(": the name is not valid UTF-8"), std::string::npos) << refused[0];
  }
}

TEST(PresetsRead, Rejections) {
  // Faults in the form of the text fail the whole parse, even with a well-formed preset beside
  // them. The speeds of 1 are above the 0.5 limit, but that alone would only drop the preset and
  // still return a store, so the failure must come from the fault named. Likewise 1e400 is too
  // large for a double and fails everything, unlike the 1e38 above.
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"empty text", ""},
      {"not JSON", "presets"},
      {"trailing garbage", R"({"presets":{}} x)"},
      {"truncated", R"({"presets":{"p":["Fps",1,1,1,1]})"},
      {"byte order mark", "\xEF\xBB\xBF{\"presets\":{}}"},
      {"invalid UTF-8 outside a name", "{\"presets\":{\"a\":[\"Fps\",1,1,1,1]}}\xC3"},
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
  // The junk value is 100000 arrays deep. Skipping it with one stack frame per bracket could
  // exhaust the stack, so a change to the skipping code must keep such depth working.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(parse_presets(R"({"junk":)" + deep + R"(,"presets":{}})"));
}

// Gives each test a fresh folder and removes it afterwards. The process id in the name keeps test
// processes running at the same time apart. Inside the tests the plain name PresetsFile means this
// fixture, so the program's own type has to be written qorm::PresetsFile.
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
  // The second text is shorter than the first, so leftover bytes at the end would make the
  // comparison fail.
  save_presets_to(file_, store);
  EXPECT_EQ(read_back(), *serialize_presets(store));
}

#ifndef _WIN32  // symbolic links need a privilege on Windows
// A presets file that is a symbolic link (as dotfile managers keep it) is
// written through: the link stays, its target gets the text.
TEST_F(PresetsFile, ASaveThroughALinkWritesItsTarget) {
  PresetStore store;
  store.presets["one"] = preset(NavMode::Fps, 0.1f, 1, 2, 0.9f);
  struct Case {
    const char* name;
    fs::path target;      // where the link leads
    // A relative value is resolved from the folder that holds the link, not from the working
    // directory. In the last case the path leads through hop.json to the final file, so the save
    // has to follow more than one step.
    fs::path link_value;  // what the link holds
  } const cases[] = {
      {"relative link", dir_ / "dotfiles" / "presets.json", fs::path("dotfiles") / "presets.json"},
      {"absolute link", dir_ / "elsewhere" / "p.json", dir_ / "elsewhere" / "p.json"},
      {"link to a link", dir_ / "chain" / "final.json", fs::path("hop.json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the link of the previous case and not its target. It has to go first, because
    // creating a link fails where a name already exists.
    fs::remove(file_);
    fs::create_directories(c.target.parent_path());
    std::ofstream(c.target) << "{}";
    if (std::string(c.name) == "link to a link") fs::create_symlink(c.target, dir_ / "hop.json");
    fs::create_symlink(c.link_value, file_);
    ASSERT_TRUE(save_presets_to(file_, store));
    // `symlink_status` looks at the link itself, without following it. A save that renamed a new
    // file over this path would leave a plain file here and fail the check.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
    std::ifstream in(c.target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *serialize_presets(store));
    EXPECT_EQ(load_presets_from(file_), store);
  }
}

#endif

TEST_F(PresetsFile, MissingOrMalformedFileGivesAnEmptyStore) {
  EXPECT_EQ(load_presets_from(file_), PresetStore{});
  // The array lacks its fifth value, so the whole text is rejected and the load falls back to an
  // empty store.
  std::ofstream(file_, std::ios::binary) << R"({"presets":{"p":["Fps",1,1,1]}})";
  EXPECT_EQ(load_presets_from(file_), PresetStore{});
  EXPECT_EQ(load_presets_from(dir_), PresetStore{});  // a folder, not a file
}

#ifndef _WIN32  // Linux error texts
TEST_F(PresetsFile, AFolderThatCannotBeMadeIsReported) {
  // A plain file stands where a parent folder is needed, so creating the folders below it must
  // fail.
  std::ofstream(dir_ / "plain file") << "x";
  const fs::path target = dir_ / "plain file" / "qorm" / "qorm_presets.json";
  auto saved = save_presets_to(target, {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Error: could not save presets to " + target.string() +
                               ": creating the folder failed: Not a directory (os error 20)");
}

#endif

// Names of the files in `dir`.
std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

#ifndef _WIN32  // a file-size limit
TEST_F(PresetsFile, AFailedWriteKeepsTheOldFileWhole) {
  PresetStore old_store;
  old_store.presets["old"] = preset(NavMode::Fps, 0.1f, 1, 2, 0.9f);
  ASSERT_TRUE(save_presets_to(file_, old_store));
  const std::string before = read_back();

  // A file-size limit stands in for a full disk: the write stops part-way.
  PresetStore big;
  // Each preset takes more than 100 bytes of text, so 200 of them come to over 20000, well past
  // the 4096 allowed below.
  for (int i = 0; i < 200; ++i) big.presets["preset number " + std::to_string(i)] = {};
  struct sigaction ignore {}, old_action {};
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error that the save can report.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The limit and the signal action are put back straight after this call and before any
  // assertion, since a failed ASSERT leaves the test at once and later tests would inherit them.
  auto saved = save_presets_to(file_, big);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  ASSERT_FALSE(saved);
  // The prefix stops at the dot after the file's name: the text goes to a temporary file whose
  // name continues from there, and the test leaves that ending open.
  const std::string prefix = "Error: could not save presets to " + file_.string() + ": writing " + file_.string() + ".";
  EXPECT_EQ(saved.error().substr(0, prefix.size()), prefix) << saved.error();
  EXPECT_TRUE(saved.error().ends_with(" failed: File too large (os error 27)")) << saved.error();
  // The old bytes survive because the new text did not go into this file directly; the failed
  // write only touched the temporary one.
  EXPECT_EQ(read_back(), before);
  EXPECT_EQ(file_names(dir_), std::set<std::string>{"qorm_presets.json"});  // no temporary file left
}

#endif

TEST_F(PresetsFile, AnUnreadableFileIsMovedAsideBeforeTheFirstSaveOverIt) {
  struct Case {
    const char* name;
    std::string text;
    // A file counts as unreadable here even if it only partly loads: in the last case "good" is
    // kept but "blank" is refused, and saving over it would lose the refused text for good.
    PresetStore kept;  // what loads from it
  };
  PresetStore kept_valid;
  kept_valid.presets["good"] = preset(NavMode::Fps, 0.1f, 1, 1, 1);
  const Case cases[] = {
      {"byte order mark", "\xEF\xBB\xBF{\"presets\":{\"a\":[\"Fps\",0.1,1,1,1]}}", {}},
      {"trailing comma", R"({"presets":{"a":["Fps",0.1,1,1,1],}})", {}},
      {"mode of a later version", R"({"presets":{"a":["Orbit2",0.1,1,1,1],"b":["Fps",0.1,1,1,1]}})", {}},
      {"a refused value", R"({"presets":{"good":["Fps",0.1,1,1,1],"blank":["Fps",0.1,1,1,null]}})", kept_valid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty folder, as the backup made by the previous one would shift
    // the expected number.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(file_, std::ios::binary) << c.text;
    // The plain .bak name is taken, so the file has to move to the next free one, .bak.1, and the
    // older backup must stay as it is.
    std::ofstream(dir_ / "qorm_presets.json.bak") << "an older backup";

    std::ostringstream log_text;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    auto logger = log::get("qorm::presets");
    // Captures what the logger writes, so the test can check that the backup's path is reported to
    // the user.
    logger->sinks().push_back(sink);

    qorm::PresetsFile file{file_, std::nullopt, {}};
    PresetStore store = load_presets(file);
    EXPECT_EQ(store, c.kept);
    store.presets["new"] = {};
    ASSERT_TRUE(save_presets(store, file));
    // The sink refers to `log_text`, which ends with this round of the loop, so it must leave the
    // logger before then.
    std::erase(logger->sinks(), sink);

    const fs::path bak = dir_ / "qorm_presets.json.bak.1";
    EXPECT_EQ(testing_read(bak), c.text);
    EXPECT_EQ(testing_read(dir_ / "qorm_presets.json.bak"), "an older backup");
    PresetStore want = c.kept;
    want.presets["new"] = {};
    // The new file holds what could be loaded plus the added preset; the rest is found only in the
    // backup.
    EXPECT_EQ(read_back(), *serialize_presets(want));
    EXPECT_NE(log_text.str().find(bak.string()), std::string::npos) << log_text.str();

    // Only the first save moves the file aside.
    ASSERT_TRUE(save_presets(store, file));
    EXPECT_FALSE(fs::exists(dir_ / "qorm_presets.json.bak.2"));
  }
}

#ifndef _WIN32  // Linux error texts
TEST_F(PresetsFile, AFileThatCannotBeReadIsNotWrittenOver) {
  // The entry inside makes the folder non-empty, and its survival shows that the save neither
  // removed nor replaced the folder.
  fs::create_directories(file_ / "inside");  // a folder where the file should be
  qorm::PresetsFile file{file_, std::nullopt, {}};
  PresetStore store;
  store.presets["a"] = {};
  auto saved = save_presets(store, file);
  ASSERT_FALSE(saved);
  // The save reads the file before writing, and it stops when that read fails instead of treating
  // the file as empty.
  EXPECT_EQ(saved.error(), "Error: could not save presets to " + file_.string() +
                               ": reading the file first failed: Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(file_ / "inside"));
}

#endif

TEST_F(PresetsFile, TwoWindowsKeepEachOthersPresetsAndTheNewerOneWins) {
  PresetStore start;
  start.presets["shared"] = preset(NavMode::Blender, 0.1f, 1, 1, 1);
  start.presets["gone"] = {};
  ASSERT_TRUE(save_presets_to(file_, start));
  // Each value stands for one window on the same file. Both load the same starting state, and each
  // save then applies only what its own window changed since it last loaded or saved.
  qorm::PresetsFile file_a{file_, std::nullopt, {}}, file_b{file_, std::nullopt, {}};
  PresetStore a = load_presets(file_a), b = load_presets(file_b);

  a.presets["from a"] = preset(NavMode::Fps, 0.2f, 2, 2, 2);
  a.presets["shared"] = preset(NavMode::Fps, 0.3f, 3, 3, 1);  // changed in A first
  ASSERT_TRUE(save_presets(a, file_a));
  b.presets["from b"] = preset(NavMode::Fps, 0.4f, 4, 4, 1);
  b.presets.erase("gone");
  // B's store still holds the old "shared" and lacks "from a". Written out plainly it would undo
  // A's work; merged, it only adds "from b" and removes "gone".
  ASSERT_TRUE(save_presets(b, file_b));

  PresetStore want;
  want.presets["from a"] = preset(NavMode::Fps, 0.2f, 2, 2, 2);
  want.presets["from b"] = preset(NavMode::Fps, 0.4f, 4, 4, 1);
  want.presets["shared"] = preset(NavMode::Fps, 0.3f, 3, 3, 1);  // B did not touch it: A's change stays
  EXPECT_EQ(load_presets_from(file_), want);
  EXPECT_EQ(b, want);  // B now lists A's presets too

  // B changes the shared preset later than A did: B's wins; A's next save
  // keeps it, as A has not touched it since, and A's deletion of B's preset
  // is newer than B's saving it.
  b.presets["shared"] = preset(NavMode::Blender, 0.5f, 5, 5, 1);
  ASSERT_TRUE(save_presets(b, file_b));
  a.presets["another"] = {};
  // This save also brings "from b" into A's store. Without it the erase below would find nothing
  // to remove, and the deletion could not be told from a preset A had never seen.
  ASSERT_TRUE(save_presets(a, file_a));
  a.presets.erase("from b");
  ASSERT_TRUE(save_presets(a, file_a));
  want.presets["shared"] = preset(NavMode::Blender, 0.5f, 5, 5, 1);
  want.presets["another"] = {};
  want.presets.erase("from b");
  EXPECT_EQ(load_presets_from(file_), want);
  EXPECT_EQ(a, want);
}

TEST_F(PresetsFile, PresetsReadFromBesideTheExecutableAreCarriedToTheConfigFile) {
  PresetStore old_store;
  old_store.presets["mine"] = preset(NavMode::Fps, 0.1f, 1, 1, 1);
  const fs::path beside = dir_ / "install" / "qorm_presets.json";
  ASSERT_TRUE(save_presets_to(beside, old_store));
  const fs::path config = dir_ / "config" / "qorm" / "qorm_presets.json";
  // The second member is an older location, read when the first path has no file yet.
  qorm::PresetsFile file{config, beside, {}};
  PresetStore store = load_presets(file);
  EXPECT_EQ(store, old_store);
  store.presets["new"] = {};
  // Creates the missing config folders and writes the old preset together with the new one. The
  // file beside the executable is only read, so it still equals the old store below.
  ASSERT_TRUE(save_presets(store, file));
  EXPECT_EQ(load_presets_from(config), store);
  EXPECT_EQ(load_presets_from(beside), old_store);

  // From now on the config file is the one read.
  qorm::PresetsFile again{config, beside, {}};
  // Both files exist now, and only the config file holds "new", so the result shows which one was
  // read.
  EXPECT_EQ(load_presets(again), store);
}

#ifndef _WIN32  // the Linux locations
// Sets an environment variable for one scope (unset when `value` is null).
class ScopedEnv {
 public:
  // The old value is copied before the variable changes, since the pointer from getenv may not
  // outlive the change. Only the pointer to the name is kept, so the name must outlive this
  // object; the callers pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty `old_` means the variable was not set before, which is restored as unset and not as
    // an empty string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(PresetsFile, LocationIsBesideTheExecutableWhereWritableElseTheConfigFolder) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/etc/xdg-test");
    // The write test has to run against a real folder, so the fixture's own is used: it is
    // writable and the file goes there, with no older location to read.
    const qorm::PresetsFile writable = locate_presets_for(dir_);
    EXPECT_EQ(writable.path, file_);
    EXPECT_FALSE(writable.legacy);
    EXPECT_TRUE(file_names(dir_).empty());  // the write test leaves nothing behind

    // /proc cannot take a file, whoever runs the test.
    const qorm::PresetsFile read_only = locate_presets_for("/proc");
    EXPECT_EQ(read_only.path, fs::path("/etc/xdg-test/qorm/qorm_presets.json"));
    // The place beside the executable is still remembered, so presets already there can be loaded
    // and carried over.
    EXPECT_EQ(read_only.legacy, fs::path("/proc/qorm_presets.json"));
  }
  // Only an absolute XDG_CONFIG_HOME is used. Unset, empty and relative values all fall back to
  // .config under HOME.
  struct Case {
    const char* xdg;
    const char* want;
  } const cases[] = {
      {"/cfg", "/cfg/qorm/qorm_presets.json"},
      {nullptr, "/home/someone/.config/qorm/qorm_presets.json"},
      {"", "/home/someone/.config/qorm/qorm_presets.json"},
      {"relative/cfg", "/home/someone/.config/qorm/qorm_presets.json"},
  };
  for (const auto& c : cases) {
    // Set anew for each case and restored at the end of the round, so no case sees the value of
    // another.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(config_presets_path(), fs::path(c.want)) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(PresetsPath, BesideTheExecutable) {
  // The test's own folder is writable, so the file stays beside it.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(presets_path(), exe.parent_path() / "qorm_presets.json");
}

#endif

TEST(WritePresets, AFailedSaveIsTheStatusAndALaterSaveClearsIt) {
  const fs::path dir = fs::temp_directory_path() / ("qorm_presets_status_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A plain file used as a parent folder makes the first save fail whatever rights the test runs
  // with.
  std::ofstream(dir / "blocker") << "x";
  MainApp app;
  app.presets.presets["p"] = {};
  app.presets_file.path = dir / "blocker" / "qorm_presets.json";
  app.status = Status::info("Loaded scene.ply (10 splats)");
  // The failure reaches the user only through the status line, where it replaces the "Loaded"
  // text.
  write_presets(app);
  EXPECT_TRUE(app.status.text.starts_with("Error: could not save presets to " + app.presets_file.path.string() + ": "))
      << app.status;
  EXPECT_EQ(app.presets.presets.size(), 1u);  // the store keeps the change

  app.presets_file.path = dir / "qorm_presets.json";
  write_presets(app);
  // A successful save clears the status because it held the error of a failed save. The last check
  // shows that any other text is left alone.
  EXPECT_EQ(app.status, "");
  EXPECT_EQ(load_presets_from(app.presets_file.path), app.presets);

  app.status = Status::info("Loaded other.ply (3 splats)");
  write_presets(app);
  EXPECT_EQ(app.status, "Loaded other.ply (3 splats)");  // other texts stay
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qorm
