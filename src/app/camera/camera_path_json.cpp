// Camera path and camera files: writing the exact text, and reading it
// through nlohmann-json with a check of every field before any is used.
#include "app/camera/camera_path_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/path_text.h"

namespace qorm {

// [SECTION] Writing

namespace {

// Shortest text that reads back to the same float ("1", "0.1", "1e-07").
std::string number_text(float v) {
  // JSON has no spelling for NaN or infinity, and to_chars would write "nan" or "inf", which makes
  // the whole text unparsable. With null the text stays valid JSON, and parse_keyframe can name
  // the field that is not a number.
  if (!std::isfinite(v)) return "null";  // refused when read back, as it should be
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string is built from the range up to `end`, not
  // from `buf` alone.
  return std::string(buf, end);
}

std::string view_text(const Mat4& view) {
  std::string out = "[";
  // The 16 numbers keep the column-major order of Mat4, so the translation stands at indices 12 to
  // 14. parse_keyframe fills the view in the same order; the two must change together.
  for (std::size_t i = 0; i < view.size(); ++i) out += (i ? ", " : "") + number_text(view[i]);
  return out + "]";
}

}  // namespace

std::string serialize_camera_path(const CameraPath& path) {
  std::string out = "{\n  \"version\": " + std::to_string(kCameraPathVersion) + ",\n  \"loop\": ";
  out += path.loop ? "true" : "false";
  out += ",\n  \"keyframes\": [";
  for (std::size_t i = 0; i < path.keyframes.size(); ++i) {
    const CameraKeyframe& k = path.keyframes[i];
    out += i ? ",\n" : "\n";
    out += "    {\"view\": " + view_text(k.view) + ", \"fov_y\": " + number_text(k.fov_y) +
           ", \"time\": " + number_text(k.time) + "}";
  }
  // An empty list closes on the same line, as "keyframes": []. That is valid JSON, but
  // parse_camera_path refuses it, since a path needs a keyframe.
  out += path.keyframes.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// The keyframe's time is left out: a lone camera has none, and parse_camera does not ask for it.
std::string serialize_camera(const CameraKeyframe& camera) {
  return "{\"view\": " + view_text(camera.view) + ", \"fov_y\": " + number_text(camera.fov_y) + "}\n";
}

// [SECTION] Reading

namespace {

using Json = nlohmann::json;

// A JSON number as a float; beyond the float range it becomes infinite
// (which the checks refuse) instead of an undefined conversion.
float to_float(const Json& number) {
  const double v = number.get<double>();
  // For example, 1e39 in a view becomes infinity here, and path_error then answers "view must hold
  // finite numbers".
  if (std::abs(v) > double(std::numeric_limits<float>::max()))
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// The first member of `object` not among `known`, if any.
std::optional<std::string> unknown_member(const Json& object, std::initializer_list<const char*> known) {
  // nlohmann's default object is sorted by key, so "first" means first in that order, not in the
  // order of the text.
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool found = false;
    for (const char* k : known) found = found || it.key() == k;
    if (!found) return it.key();
  }
  return std::nullopt;
}

// The keyframe fields of `object`; `where` prefixes every error ("NAME:
// keyframe 3: " or "NAME: ").
Expected<CameraKeyframe, std::string> parse_keyframe(const Json& object, const std::string& where,
                                                     bool time_required) {
  // This runs before the fields are looked up, so a misspelt "fovy" is reported as an unknown
  // field and not as a missing fov_y.
  if (const auto key = unknown_member(object, {"view", "fov_y", "time"}))
    return unexpected(where + "unknown field \"" + *key + "\"");
  CameraKeyframe k;
  const auto view = object.find("view");
  if (view == object.end()) return unexpected(where + "view is missing");
  // The size is checked before the loop because indexing a const JSON array past its end is
  // undefined.
  if (!view->is_array() || view->size() != 16) return unexpected(where + "view must hold 16 numbers");
  for (std::size_t i = 0; i < 16; ++i) {
    const Json& v = (*view)[i];
    if (!v.is_number()) return unexpected(where + "view must hold 16 numbers");
    k.view[i] = to_float(v);
  }
  const auto fov = object.find("fov_y");
  if (fov == object.end()) return unexpected(where + "fov_y is missing");
  if (!fov->is_number()) return unexpected(where + "fov_y must be a number");
  k.fov_y = to_float(*fov);
  const auto time = object.find("time");
  if (time == object.end()) {
    if (time_required) return unexpected(where + "time is missing");
  } else {
    if (!time->is_number()) return unexpected(where + "time must be a number");
    // In a camera file a time is allowed and must be a number, but its value is dropped: k.time
    // stays 0, which always passes path_error's check of the first time.
    if (time_required) k.time = to_float(*time);
  }
  return k;
}

Expected<Json, std::string> parse_object(std::string_view text, const std::string& name) {
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    return unexpected(name + ": not valid JSON (at byte " + std::to_string(e.byte) + ")");
  }
  // The callers rely on this: unknown_member asks iterators for their key, which nlohmann only
  // permits on objects.
  if (!root.is_object()) return unexpected(name + ": must be a JSON object");
  return root;
}

// path_error's text for the same path, with the file's name in front.
Expected<std::monostate, std::string> checked(const CameraPath& path, const std::string& name) {
  // path_error already numbers its keyframes, so the result reads "NAME: keyframe 3: ...", the
  // same form parse_keyframe gives its own errors.
  if (auto error = path_error(path)) return unexpected(name + ": " + *error);
  return std::monostate{};
}

}  // namespace

Expected<CameraPath, std::string> parse_camera_path(std::string_view text, const std::string& name) {
  auto root = parse_object(text, name);
  if (!root) return unexpected(std::move(root).error());
  if (const auto key = unknown_member(*root, {"version", "loop", "keyframes"}))
    return unexpected(name + ": unknown field \"" + *key + "\"");
  const auto version = root->find("version");
  if (version == root->end()) return unexpected(name + ": version is missing");
  // A number written as 1.0 is refused too, since nlohmann stores it as floating point.
  if (!version->is_number_integer()) return unexpected(name + ": version must be a whole number");
  if (version->get<std::int64_t>() != kCameraPathVersion)
    return unexpected(name + ": version " + version->dump() + " is not one this program reads (" +
                      std::to_string(kCameraPathVersion) + ")");
  CameraPath path;
  // The one optional member: without it the path stays open, the default of CameraPath.
  if (const auto loop = root->find("loop"); loop != root->end()) {
    if (!loop->is_boolean()) return unexpected(name + ": loop must be true or false");
    path.loop = loop->get<bool>();
  }
  const auto keyframes = root->find("keyframes");
  if (keyframes == root->end()) return unexpected(name + ": keyframes is missing");
  if (!keyframes->is_array()) return unexpected(name + ": keyframes must be an array");
  if (keyframes->empty()) return unexpected(name + ": keyframes must hold at least one keyframe");
  for (std::size_t i = 0; i < keyframes->size(); ++i) {
    const Json& item = (*keyframes)[i];
    const std::string where = name + ": keyframe " + std::to_string(i);
    // Must come before parse_keyframe, which looks up members by key and expects an object.
    if (!item.is_object()) return unexpected(where + " must be an object");
    auto k = parse_keyframe(item, where + ": ", true);
    if (!k) return unexpected(std::move(k).error());
    path.keyframes.push_back(*k);
  }
  // So far only the presence and type of fields are known to be right. Ranges, rigid views and
  // rising times are checked here, once all keyframes are in, because each time is compared with
  // the one before it.
  if (auto ok = checked(path, name); !ok) return unexpected(std::move(ok).error());
  return path;
}

Expected<CameraKeyframe, std::string> parse_camera(std::string_view text, const std::string& name) {
  auto root = parse_object(text, name);
  if (!root) return unexpected(std::move(root).error());
  // A path file given here by mistake fails at once with unknown field "keyframes", the first of
  // its members in key order.
  auto k = parse_keyframe(*root, name + ": ", false);
  if (!k) return unexpected(std::move(k).error());
  // The checks of a one-keyframe path, named as the file's own fields.
  if (auto error = path_error(CameraPath{{*k}, false})) {
    const std::string prefix = "keyframe 0: ";
    // "keyframe 0: fov_y must be ..." becomes "NAME: fov_y must be ...", as a camera file has no
    // keyframes to number. This depends on the exact prefix path_error writes.
    return unexpected(name + ": " + (error->starts_with(prefix) ? error->substr(prefix.size()) : *error));
  }
  return k;
}

// [SECTION] Files

namespace {

Expected<std::string, std::string> read_text(const std::filesystem::path& file, const std::string& name) {
  auto bytes = platform::read_whole_file(file);
  if (!bytes) return unexpected(name + ": cannot read: " + bytes.error().text);
  return std::move(*bytes);
}

// Read errors carry only this last part of the path, while the write functions below name the full
// path.
std::string file_name(const std::filesystem::path& file) { return path_to_utf8(file.filename()); }

}  // namespace

Expected<CameraPath, std::string> read_camera_path(const std::filesystem::path& file) {
  const std::string name = file_name(file);
  auto text = read_text(file, name);
  if (!text) return unexpected(std::move(text).error());
  return parse_camera_path(*text, name);
}

Expected<std::monostate, std::string> write_camera_path(const std::filesystem::path& file, const CameraPath& path) {
  // The path is written as it stands, without path_error: one that it would refuse, such as an
  // empty path, can be saved but not read back.
  auto written = platform::replace_file(file, serialize_camera_path(path));
  if (!written) return unexpected("could not save the camera path to " + path_to_utf8(file) + ": " + written.error());
  return written;
}

Expected<CameraKeyframe, std::string> read_camera(const std::filesystem::path& file) {
  const std::string name = file_name(file);
  auto text = read_text(file, name);
  if (!text) return unexpected(std::move(text).error());
  return parse_camera(*text, name);
}

Expected<std::monostate, std::string> write_camera(const std::filesystem::path& file, const CameraKeyframe& camera) {
  // The time is not saved, so a camera read back by read_camera has time 0 whatever it had here.
  auto written = platform::replace_file(file, serialize_camera(camera));
  if (!written) return unexpected("could not save the camera to " + path_to_utf8(file) + ": " + written.error());
  return written;
}

}  // namespace qorm
