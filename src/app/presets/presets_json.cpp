// The presets file format: writing the exact text, and reading it through a
// shallow tree built from nlohmann-json SAX events, which keeps duplicate
// keys visible to the validation pass.
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/presets/presets.h"
#include "platform/utf8_text.h"

namespace qorm {

// [SECTION] Writing

namespace {

// Shortest text that reads back to the same float; whole numbers get ".0",
// exponents are written without "+" and leading zeros ("1e20", "1e-7").
std::string number_text(float v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  auto e = s.find('e');
  if (e == std::string::npos) {
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

const char* mode_text(NavMode m) { return m == NavMode::Fps ? "Fps" : "Blender"; }

}  // namespace

std::optional<std::string> serialize_presets(const PresetStore& store) {
  if (store.presets.empty()) return std::string("{\n  \"presets\": {}\n}");
  std::string out = "{\n  \"presets\": {";
  bool first = true;
  for (const auto& [name, p] : store.presets) {
    std::string key;
    try {
      key = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;  // not valid UTF-8
    }
    out += first ? "\n" : ",\n";
    first = false;
    out += "    " + key + ": {\n";
    out += std::string("      \"nav_mode\": \"") + mode_text(p.nav_mode) + "\",\n";
    out += "      \"fps_speed\": " + number_text(p.fps_speed) + ",\n";
    out += "      \"fps_sensitivity\": " + number_text(p.fps_sensitivity) + ",\n";
    out += "      \"pan_speed\": " + number_text(p.pan_speed) + ",\n";
    out += "      \"fov_y\": " + number_text(p.fov_y) + "\n";
    out += "    }";
  }
  out += "\n  }\n}";
  return out;
}

// [SECTION] Reading: the shallow tree

namespace {

struct Node {
  enum class Kind { Null, Bool, Number, String, Object, Array, Deep };
  Kind kind = Kind::Null;
  float number = 0;
  std::string text;
  std::vector<std::pair<std::string, Node>> members;  // objects, in file order, duplicates kept
  std::vector<Node> items;                            // arrays
};

// Containers deeper than this are kept as Kind::Deep without content: the
// file's shape never needs more, and the tree's size stays bounded by the
// file while its depth does not follow the input.
constexpr std::size_t kMaxDepth = 3;

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;

  bool null() override { return scalar(Node{}); }
  bool boolean(bool) override { return scalar(Node{Node::Kind::Bool}); }
  bool number_integer(number_integer_t v) override { return number(static_cast<float>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<float>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(static_cast<float>(v)); }
  bool string(string_t& v) override {
    Node n{Node::Kind::String};
    n.text = std::move(v);
    return scalar(std::move(n));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::vector<Node*> open_;   // open containers within kMaxDepth, outermost first
  std::size_t skipped_ = 0;   // open containers below kMaxDepth
  std::string key_;

  Node* place(Node n) {
    if (open_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = open_.back();
    if (parent->kind == Node::Kind::Object) {
      parent->members.emplace_back(std::move(key_), std::move(n));
      return &parent->members.back().second;
    }
    parent->items.push_back(std::move(n));
    return &parent->items.back();
  }
  bool scalar(Node n) {
    if (skipped_ == 0) place(std::move(n));
    return true;
  }
  bool number(float v) {
    Node n{Node::Kind::Number};
    n.number = v;
    return scalar(std::move(n));
  }
  bool open(Node::Kind kind) {
    if (skipped_ > 0) {
      ++skipped_;
    } else if (open_.size() == kMaxDepth) {
      place(Node{Node::Kind::Deep});
      skipped_ = 1;
    } else {
      // Only the innermost open container gains children, so pointers to
      // the open ones stay valid.
      open_.push_back(place(Node{kind}));
    }
    return true;
  }
  bool close() {
    if (skipped_ > 0)
      --skipped_;
    else
      open_.pop_back();
    return true;
  }
};

// [SECTION] Reading: validation

std::optional<float> as_number(const Node& n) {
  if (n.kind == Node::Kind::Number) return n.number;
  if (n.kind == Node::Kind::Null) return NAN;  // what the writer puts for a non-finite number; refused later
  return std::nullopt;
}

std::optional<NavMode> as_mode(const Node& n) {
  if (n.kind != Node::Kind::String) return std::nullopt;
  if (n.text == "Blender") return NavMode::Blender;
  if (n.text == "Fps") return NavMode::Fps;
  return std::nullopt;
}

constexpr const char* kFieldNames[5] = {"nav_mode", "fps_speed", "fps_sensitivity", "pan_speed", "fov_y"};

// The five field values in field order, checked and stored.
std::optional<ControlPreset> preset_from_fields(const Node* const (&fields)[5]) {
  ControlPreset p;
  auto mode = as_mode(*fields[0]);
  if (!mode) return std::nullopt;
  p.nav_mode = *mode;
  float* numbers[4] = {&p.fps_speed, &p.fps_sensitivity, &p.pan_speed, &p.fov_y};
  for (int i = 0; i < 4; ++i) {
    auto v = as_number(*fields[i + 1]);
    if (!v) return std::nullopt;
    *numbers[i] = *v;
  }
  return p;
}

std::optional<ControlPreset> parse_preset(const Node& n) {
  const Node* fields[5] = {};
  if (n.kind == Node::Kind::Array) {
    if (n.items.size() != 5) return std::nullopt;
    for (int i = 0; i < 5; ++i) fields[i] = &n.items[i];
    return preset_from_fields(fields);
  }
  if (n.kind != Node::Kind::Object) return std::nullopt;
  for (const auto& [key, value] : n.members)
    for (int i = 0; i < 5; ++i)
      if (key == kFieldNames[i]) {
        if (fields[i]) return std::nullopt;  // repeated key
        fields[i] = &value;
      }
  for (const Node* f : fields)
    if (!f) return std::nullopt;  // missing key
  return preset_from_fields(fields);
}

std::string value_text(float v) {
  if (std::isnan(v)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// Why a preset's values cannot be used, or none when they can.
std::optional<std::string> refusal(const ControlPreset& p) {
  struct Field {
    const char* name;
    float value;
    ValueRange range;
    bool open;  // the ends themselves are out
  };
  constexpr float kPi = 3.14159265f;
  const Field fields[] = {{"fps_speed", p.fps_speed, kFpsSpeedRange, false},
                          {"fps_sensitivity", p.fps_sensitivity, kFpsSensitivityRange, false},
                          {"pan_speed", p.pan_speed, kPanSpeedRange, false},
                          {"fov_y", p.fov_y, {0.0f, kPi}, true}};
  for (const Field& f : fields) {
    if (!std::isfinite(f.value)) return std::string(f.name) + " " + value_text(f.value) + " is not finite";
    const bool inside = f.open ? (f.value > f.range.min && f.value < f.range.max)
                               : (f.value >= f.range.min && f.value <= f.range.max);
    if (!inside) {
      return std::string(f.name) + " " + value_text(f.value) + " is outside " + (f.open ? "(" : "[") +
             value_text(f.range.min) + ", " + value_text(f.range.max) + (f.open ? ")" : "]");
    }
  }
  return std::nullopt;
}

// Stands for an ill-formed part of the file's text: U+FDD0, a noncharacter
// that no name typed in the program holds.
constexpr std::string_view kIllFormedMark = "\xEF\xB7\x90";

// `text` with each ill-formed UTF-8 part replaced by kIllFormedMark, so that
// one bad name does not make the whole file unreadable JSON.
std::string mark_ill_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = decode_utf8(text);
    if (c.valid) out.append(text.substr(0, c.length));
    else out.append(kIllFormedMark);
    text.remove_prefix(c.length);
  }
  return out;
}

std::optional<PresetStore> parse_name_map(const Node& n, std::vector<std::string>* refused) {
  if (n.kind != Node::Kind::Object) return std::nullopt;
  PresetStore store;
  for (const auto& [name, value] : n.members) {
    auto p = parse_preset(value);
    if (!p) return std::nullopt;
    if (name.find(kIllFormedMark) != std::string::npos) {
      // Left out; named in the log with U+FFFD for the bad bytes.
      if (refused) {
        std::string shown = name;
        for (std::size_t at; (at = shown.find(kIllFormedMark)) != std::string::npos;) shown.replace(at, kIllFormedMark.size(), "\uFFFD");
        refused->push_back(shown + ": the name is not valid UTF-8");
      }
      continue;
    }
    // A later duplicate replaces the earlier one, also when it is refused.
    if (auto why = refusal(*p)) {
      store.presets.erase(name);
      if (refused) refused->push_back(name + ": " + *why);
      continue;
    }
    store.presets[name] = *p;
  }
  return store;
}

}  // namespace

std::optional<PresetStore> parse_presets(std::string_view text, std::vector<std::string>* refused) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte order mark is not JSON text
  TreeBuilder tree;
  const std::string marked = is_valid_utf8(text) ? std::string() : mark_ill_formed(text);
  if (!nlohmann::json::sax_parse(marked.empty() ? text : std::string_view(marked), &tree)) return std::nullopt;
  const Node& root = tree.root;
  if (root.kind == Node::Kind::Array) {
    if (root.items.size() != 1) return std::nullopt;
    return parse_name_map(root.items[0], refused);
  }
  if (root.kind != Node::Kind::Object) return std::nullopt;
  const Node* map = nullptr;
  for (const auto& [key, value] : root.members)
    if (key == "presets") {
      if (map) return std::nullopt;  // repeated key
      map = &value;
    }
  if (!map) return std::nullopt;
  return parse_name_map(*map, refused);
}

}  // namespace qorm
