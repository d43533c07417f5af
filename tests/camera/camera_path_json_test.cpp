// Path and camera files: the exact text written, round trips of awkward
// numbers through the files, and the exact error of each kind of broken file.
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "app/camera/camera_path_json.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

namespace fs = std::filesystem;

// These tests check the text form of camera paths and single cameras, in memory and through files
// on disk. Keyframes built here from an eye and a direction go through writing and reading and
// must come back equal, with no tolerance. The rejection tests feed tables of broken text to the
// parsers and compare whole error messages, so rewording a message breaks them. For path files,
// most of that text comes from a generator that changes one field of an otherwise valid document.
CameraKeyframe key(Vec3 eye, Vec3 direction, float fov_y, float time) {
  return CameraKeyframe{test::camera_at(eye, direction).view, fov_y, time};
}

// Floats whose shortest texts are long, tiny or huge.
CameraPath awkward_path() {
  // The values are awkward but must stay valid: times 0, 0.1 and 1e7 strictly increase, and 3.1 is
  // still below pi. The 0.001 in the last direction keeps it from being exactly parallel to the Y
  // axis.
  return {{key({0.1f, -2.5e-7f, 3e6f}, {0.3f, 0.2f, 1}, std::numbers::pi_v<float> / 3, 0),
           key({1.0f / 3, 2, -7}, {-1, 0.01f, 0}, 0.0001f, 0.1f), key({5, 5, 5}, {0, -1, 0.001f}, 3.1f, 1e7f)},
          true};
}

// The numbers 0.5, 1.25 and 2.5 are exact in binary, so their expected text is short and
// unambiguous. The single camera is written without a time, although its keyframe has 2.5.
TEST(CameraPathJson, WritesTheDocumentedText) {
  const CameraPath path{{CameraKeyframe{kIdentity4, 0.5f, 0}, CameraKeyframe{kIdentity4, 1.25f, 2.5f}}, false};
  EXPECT_EQ(serialize_camera_path(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"loop\": false,\n"
            "  \"keyframes\": [\n"
            "    {\"view\": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], \"fov_y\": 0.5, \"time\": 0},\n"
            "    {\"view\": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], \"fov_y\": 1.25, \"time\": 2.5}\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(serialize_camera(path.keyframes[1]),
            "{\"view\": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], \"fov_y\": 1.25}\n");
}

TEST(CameraPathJson, FilesReadBackBitForBit) {
  const fs::path dir = fs::temp_directory_path() / "qorm_camera_path_json_test";
  // Clears leftovers of a run that stopped before its own cleanup, so that missing.path.json
  // really is missing.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const CameraPath path = awkward_path();
  // Establishes that the path is valid first, so a later read failure points at the file handling
  // and not at the data.
  ASSERT_EQ(path_error(path), std::nullopt);
  ASSERT_TRUE(write_camera_path(dir / "a.path.json", path));
  const auto path_back = read_camera_path(dir / "a.path.json");
  ASSERT_TRUE(path_back) << path_back.error();
  EXPECT_EQ(*path_back, path);

  // Each pass overwrites one.json, so replacing an existing file is exercised too.
  for (const CameraKeyframe& k : path.keyframes) {
    ASSERT_TRUE(write_camera(dir / "one.json", k));
    const auto back = read_camera(dir / "one.json");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->view, k.view);
    EXPECT_EQ(back->fov_y, k.fov_y);
    // The later keyframes have times 0.1 and 1e7, yet a camera read back has time 0.
    EXPECT_EQ(back->time, 0);
  }
  const auto missing = read_camera_path(dir / "missing.path.json");
  ASSERT_FALSE(missing);
  // rfind with position 0 tests for a prefix. The rest of the message, the reason for the failure,
  // is not pinned down.
  EXPECT_EQ(missing.error().rfind("missing.path.json: cannot read: ", 0), 0u) << missing.error();

  // A write that fails (no folder; a folder in the file's place) names the
  // whole path, and the file written before stays whole.
  const fs::path nowhere = dir / "no folder" / "b.path.json";
  const auto refused = write_camera_path(nowhere, path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("could not save the camera path to " + nowhere.string() + ": ", 0), 0u)
      << refused.error();
  fs::create_directories(dir / "folder.path.json");
  const auto over_folder = write_camera_path(dir / "folder.path.json", path);
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error().rfind("could not save the camera path to ", 0), 0u) << over_folder.error();
  const auto kept = read_camera_path(dir / "a.path.json");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, path);
  fs::remove_all(dir);
}

// A valid path file with `field` of keyframe `index` replaced by `value`
// (removed, for an empty value; added, for a field it does not have).
std::string path_with(int index, const std::string& field, const std::string& value) {
  std::string keyframes;
  for (int i = 0; i < 4; ++i) {
    // The times 0, 1, 2, 3 follow the index, so the unmodified keyframes satisfy the rule that
    // times increase.
    const std::string fields[3] = {"\"view\": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]", "\"fov_y\": 1",
                                   "\"time\": " + std::to_string(i)};
    std::string item;
    bool replaced = false;
    for (std::string f : fields) {
      // The closing quote is part of the match, so only a whole field name counts: "fovy" does not
      // match "fov_y" and is added as an extra field.
      if (i == index && f.find("\"" + field + "\"") == 0) {
        replaced = true;
        if (value.empty()) continue;
        f = "\"" + field + "\": " + value;
      }
      // The separator depends on what is already in the item, not on the field's position, so
      // removing the view leaves no leading comma.
      item += (item.empty() ? "" : ", ") + f;
    }
    // Reached only when nothing was replaced or removed, so the item already holds three fields
    // and the leading comma is valid.
    if (i == index && !replaced && !value.empty()) item += ", \"" + field + "\": " + value;
    keyframes += (i ? ", {" : "{") + item + "}";
  }
  return "{\"version\": 1, \"keyframes\": [" + keyframes + "]}";
}

// Some rows also fix which error wins: a wrong loop is reported before empty keyframes, and an
// unknown "keyframe" before the missing "keyframes". Byte positions count from 1 and may lie just
// past the end, as 16 does for a text of 15 bytes. The number 1e39 is valid JSON but exceeds the
// float range, hence the complaint about finite numbers.
TEST(CameraPathJson, BrokenPathFilesGiveExactErrors) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "p.path.json: not valid JSON (at byte 1)"},
      {"{\"version\": 1, ", "p.path.json: not valid JSON (at byte 16)"},
      {"[1, 2]", "p.path.json: must be a JSON object"},
      {"{\"keyframes\": []}", "p.path.json: version is missing"},
      {"{\"version\": \"1\", \"keyframes\": []}", "p.path.json: version must be a whole number"},
      {"{\"version\": 2, \"keyframes\": []}", "p.path.json: version 2 is not one this program reads (1)"},
      {"{\"version\": 1}", "p.path.json: keyframes is missing"},
      {"{\"version\": 1, \"keyframes\": {}}", "p.path.json: keyframes must be an array"},
      {"{\"version\": 1, \"keyframes\": []}", "p.path.json: keyframes must hold at least one keyframe"},
      {"{\"version\": 1, \"loop\": 0, \"keyframes\": []}", "p.path.json: loop must be true or false"},
      {"{\"version\": 1, \"keyframe\": []}", "p.path.json: unknown field \"keyframe\""},
      {"{\"version\": 1, \"keyframes\": [7]}", "p.path.json: keyframe 0 must be an object"},
      {path_with(3, "view", ""), "p.path.json: keyframe 3: view is missing"},
      {path_with(3, "view", "[1, 0, 0]"), "p.path.json: keyframe 3: view must hold 16 numbers"},
      {path_with(3, "view", "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,\"1\"]"),
       "p.path.json: keyframe 3: view must hold 16 numbers"},
      {path_with(2, "view", "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1e39]"),
       "p.path.json: keyframe 2: view must hold finite numbers"},
      {path_with(2, "view", "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,3]"),
       "p.path.json: keyframe 2: view must be a rotation and a translation"},
      {path_with(1, "fov_y", ""), "p.path.json: keyframe 1: fov_y is missing"},
      {path_with(1, "fov_y", "null"), "p.path.json: keyframe 1: fov_y must be a number"},
      {path_with(1, "fov_y", "4"), "p.path.json: keyframe 1: fov_y must be between 0 and pi radians"},
      {path_with(0, "time", ""), "p.path.json: keyframe 0: time is missing"},
      {path_with(0, "time", "true"), "p.path.json: keyframe 0: time must be a number"},
      {path_with(2, "time", "0.5"), "p.path.json: keyframe 2: time must be finite and later than keyframe 1's"},
      {path_with(1, "fovy", "1"), "p.path.json: keyframe 1: unknown field \"fovy\""},
  };
  for (const auto& c : cases) {
    const auto got = parse_camera_path(c.text, "p.path.json");
    // Stops the test at the first text that parses, since there is no error to compare then.
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
  // An empty field name matches nothing and an empty value adds nothing, so this is the unaltered
  // base document. It must parse, which also shows that loop may be left out.
  EXPECT_TRUE(parse_camera_path(path_with(0, "", ""), "p.path.json"));
}

// Unlike a path file, a camera file rejects version as unknown. Its time may be absent, but must
// be a number when present.
TEST(CameraPathJson, BrokenCameraFilesGiveExactErrors) {
  const std::string view = "\"view\": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{" + view + "}", "c.json: fov_y is missing"},
      {"{\"fov_y\": 1}", "c.json: view is missing"},
      {"{\"view\": [], \"fov_y\": 1}", "c.json: view must hold 16 numbers"},
      {"{" + view + ", \"fov_y\": -1}", "c.json: fov_y must be between 0 and pi radians"},
      {"{" + view + ", \"fov_y\": 1, \"version\": 1}", "c.json: unknown field \"version\""},
      {"{" + view + ", \"fov_y\": 1, \"time\": []}", "c.json: time must be a number"},
      {"1", "c.json: must be a JSON object"},
  };
  for (const auto& c : cases) {
    const auto got = parse_camera(c.text, "c.json");
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
  // A numeric time is accepted and then dropped: 9 goes in and 0 comes out.
  const auto with_time = parse_camera("{" + view + ", \"fov_y\": 1, \"time\": 9}", "c.json");
  ASSERT_TRUE(with_time) << with_time.error();
  EXPECT_EQ(with_time->view, kIdentity4);
  EXPECT_EQ(with_time->time, 0);
}

}  // namespace
}  // namespace qorm
