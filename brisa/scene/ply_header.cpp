// The PLY header parser: one grammar rule per line kind, then the rules on
// the order of lines ("ply" first, properties after an element, ...).
#include "brisa/scene/ply_header.h"

#include <array>
#include <charconv>
#include <variant>

#include <fmt/format.h>

namespace brisa {
namespace {

// Turns header text into a PlyHeader in two stages. read_ply_header takes one line at a time,
// checks its length and encoding, and hands it to a LineParser, which splits it into tokens and
// returns a Line: what the line declares, or a Diagnostic when it fits no rule. The parser knows
// nothing of other lines. read_ply_header keeps the state that spans them (the format seen, the
// element now taking properties, the bytes used) and adds the line number to parse errors.
struct ScalarKeyword {
  std::string_view keyword;
  PlyScalar type;
};
// Two spellings lead to each type, and the one written is not kept: a property declared int8 is
// described as "char" in messages.
constexpr std::array<ScalarKeyword, 16> kScalarKeywords = {{
    {"char", PlyScalar::Int8},     {"int8", PlyScalar::Int8},       {"uchar", PlyScalar::UInt8},
    {"uint8", PlyScalar::UInt8},   {"short", PlyScalar::Int16},     {"int16", PlyScalar::Int16},
    {"ushort", PlyScalar::UInt16}, {"uint16", PlyScalar::UInt16},   {"int", PlyScalar::Int32},
    {"int32", PlyScalar::Int32},   {"uint", PlyScalar::UInt32},     {"uint32", PlyScalar::UInt32},
    {"float", PlyScalar::Float32}, {"float32", PlyScalar::Float32}, {"double", PlyScalar::Float64},
    {"float64", PlyScalar::Float64},
}};

constexpr std::string_view kScalarExpectation =
    "a scalar type (char, uchar, short, ushort, int, uint, float, double, int8, uint8, int16, "
    "uint16, int32, uint32, float32, float64)";
constexpr std::string_view kLineExpectation =
    "one of 'ply', 'format', 'comment', 'obj_info', 'element', 'property', 'end_header'";

std::optional<PlyScalar> scalar_from_keyword(std::string_view word) {
  for (const auto& k : kScalarKeywords) {
    if (k.keyword == word) return k.type;
  }
  return std::nullopt;
}

// The text is a view into the parsed line, so a token is valid only while that line's buffer is
// unchanged.
struct Token {
  std::string_view text;
  std::size_t column;  // 1-based byte column
};

struct Magic {};
struct Format {
  PlyEncoding encoding;
  std::uint32_t major, minor;
};
struct Comment {};
struct ObjInfo {};
struct Element {
  std::string name;
  std::uint64_t count;
};
struct Property {
  PlyProperty property;
};
struct EndHeader {};
// A parse error travels as one more alternative of Line. Its text gives the column only;
// read_ply_header adds the line number and the quoted line.
struct Diagnostic {
  std::string text;
};
using Line = std::variant<Magic, Format, Comment, ObjInfo, Element, Property, EndHeader, Diagnostic>;

// The case numbers follow the order of the alternatives in Line, so reordering the variant means
// renumbering here. A Diagnostic, index 7, falls through to "unknown".
std::string_view line_kind(const Line& line) {
  switch (line.index()) {
    case 0: return "magic number";
    case 1: return "format";
    case 2: return "comment";
    case 3: return "obj_info";
    case 4: return "element";
    case 5: return "property";
    case 6: return "end_header";
  }
  return "unknown";
}

// Splits at runs of spaces and tabs.
std::vector<Token> tokenize(std::string_view content) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < content.size()) {
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < content.size() && content[i] != ' ' && content[i] != '\t') ++i;
    // Blanks at the end of the line leave i equal to start and add no token. In "element  vertex"
    // with two spaces, the second token starts at index 9 and gets column 10.
    if (i > start) tokens.push_back({content.substr(start, i - start), start + 1});
  }
  return tokens;
}

// ASCII only: a letter or underscore first, then also digits and hyphens. "f_dc_0" passes, "0_f"
// and the empty string do not.
bool is_name(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s.front())) return false;
  for (char c : s.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

template <class T>
bool parse_digits(std::string_view s, T& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // A value too large for T comes back as an error code, not wrapped: 4294967296 is refused for a
  // 32-bit version part. Leading zeros are accepted.
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// At most this much of a line or token is quoted in a message: a header
// line may be a whole minified file.
constexpr std::size_t kMaxQuoted = 200;

// `text` itself when short, else its first kMaxQuoted bytes (cut at a UTF-8
// sequence boundary) and "…".
std::string quote_part(std::string_view text) {
  if (text.size() <= kMaxQuoted) return std::string(text);
  return std::string(qorm::utf8_head(text, kMaxQuoted)) + "\u2026";
}

class LineParser {
 public:
  // end_column_ is the column just past the last byte, used to report a missing token: for the 12
  // bytes of "format ascii" it is 13.
  explicit LineParser(std::string_view content) : tokens_(tokenize(content)), end_column_(content.size() + 1) {}

  Line parse() {
    // A blank line is an error too, not something to skip.
    if (tokens_.empty()) return expected(0, kLineExpectation);
    const std::string_view keyword = tokens_[0].text;
    if (keyword == "ply") return finish(1, Magic{});
    // comment and obj_info return without finish(), since free text may follow the keyword.
    if (keyword == "comment") return Comment{};
    if (keyword == "obj_info") return ObjInfo{};
    if (keyword == "end_header") return finish(1, EndHeader{});
    if (keyword == "format") return format();
    if (keyword == "element") return element();
    if (keyword == "property") return property();
    return expected(0, kLineExpectation);
  }

 private:
  Line format() {
    Format f{};
    const std::string_view enc = text(1);
    if (enc == "ascii") f.encoding = PlyEncoding::Ascii;
    else if (enc == "binary_little_endian") f.encoding = PlyEncoding::BinaryLittleEndian;
    else if (enc == "binary_big_endian") f.encoding = PlyEncoding::BinaryBigEndian;
    else return expected(1, "'ascii', 'binary_little_endian' or 'binary_big_endian'");
    const std::string_view version = text(2);
    // Splits at the first dot, and both sides must be digits: "1.0" gives 1 and 0, while "1.0.0"
    // fails because the rest, "0.0", still holds a dot.
    const std::size_t dot = version.find('.');
    if (dot == std::string_view::npos || !parse_digits(version.substr(0, dot), f.major) ||
        !parse_digits(version.substr(dot + 1), f.minor)) {
      return expected(2, "a version such as 1.0");
    }
    return finish(3, f);
  }

  Line element() {
    Element e;
    if (!is_name(text(1))) return expected(1, "an element name");
    e.name = std::string(text(1));
    if (!parse_digits(text(2), e.count)) return expected(2, "a count in decimal digits that fits 64 bits");
    return finish(3, std::move(e));
  }

  Line property() {
    PlyProperty p;
    // Index of the token holding the value type. In "property list uchar int vertex_indices" it
    // becomes 3, so "int" is the type, token 4 the name, and the line must end after 5 tokens.
    std::size_t next = 1;
    if (text(1) == "list") {
      p.list_count = scalar_from_keyword(text(2));
      if (!p.list_count) return expected(2, kScalarExpectation);
      next = 3;
    }
    const auto type = scalar_from_keyword(text(next));
    // 'list' is offered only where it could stand, at token 1. The joined string is a temporary
    // that lives until expected() has copied it into the message.
    if (!type) return expected(next, next == 1 ? "'list' or " + std::string(kScalarExpectation) : kScalarExpectation);
    p.type = *type;
    if (!is_name(text(next + 1))) return expected(next + 1, "a property name");
    p.name = std::string(text(next + 1));
    return finish(next + 2, Property{std::move(p)});
  }

  // A missing token reads as empty text, which no keyword, name or digit rule accepts, so the line
  // rules need no token count checks of their own.
  std::string_view text(std::size_t i) const { return i < tokens_.size() ? tokens_[i].text : std::string_view(); }

  // The line must end after `count` tokens.
  Line finish(std::size_t count, Line parsed) {
    if (tokens_.size() > count) return expected(count, "end of line");
    return parsed;
  }

  // An index past the last token means the line stopped too early, and the message then points at
  // end_column_.
  Line expected(std::size_t index, std::string_view what) const {
    if (index < tokens_.size()) {
      return Diagnostic{fmt::format("at column {}: expected {}, found '{}'", tokens_[index].column, what,
                                    quote_part(tokens_[index].text))};
    }
    return Diagnostic{fmt::format("at column {}: expected {}, found end of line", end_column_, what)};
  }

  std::vector<Token> tokens_;
  std::size_t end_column_;
};

// A carriage return is dropped only directly before a line feed; elsewhere it stays part of a
// token, because tokenize splits at spaces and tabs alone.
std::string_view strip_terminator(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

std::string describe(const PlyProperty& p) {
  if (p.list_count) {
    return fmt::format("list {} {} {}", ply_scalar_keyword(*p.list_count), ply_scalar_keyword(p.type), p.name);
  }
  return fmt::format("{} {}", ply_scalar_keyword(p.type), p.name);
}

std::string describe(const Format& f) {
  return fmt::format("Encoding: {}, Version: {}.{}", ply_encoding_keyword(f.encoding), f.major, f.minor);
}

std::string framed(std::size_t line_no, std::string_view message, std::string_view line) {
  return fmt::format("Line {}: {}\n\tString: '{}'", line_no, message, quote_part(line));
}

std::string framed(std::size_t line_no, std::string_view message, std::string_view line, std::string_view error) {
  return fmt::format("Line {}: {}\n\tString: '{}'\n\tError: {}", line_no, message, quote_part(line), error);
}

}  // namespace

std::size_t ply_scalar_size(PlyScalar type) {
  switch (type) {
    case PlyScalar::Int8:
    case PlyScalar::UInt8: return 1;
    case PlyScalar::Int16:
    case PlyScalar::UInt16: return 2;
    case PlyScalar::Int32:
    case PlyScalar::UInt32:
    case PlyScalar::Float32: return 4;
    case PlyScalar::Float64: return 8;
  }
  // Reached only by a value outside the enumerators.
  return 0;
}

std::string_view ply_scalar_keyword(PlyScalar type) {
  switch (type) {
    case PlyScalar::Int8: return "char";
    case PlyScalar::UInt8: return "uchar";
    case PlyScalar::Int16: return "short";
    case PlyScalar::UInt16: return "ushort";
    case PlyScalar::Int32: return "int";
    case PlyScalar::UInt32: return "uint";
    case PlyScalar::Float32: return "float";
    case PlyScalar::Float64: return "double";
  }
  return {};
}

std::string_view ply_encoding_keyword(PlyEncoding encoding) {
  switch (encoding) {
    case PlyEncoding::Ascii: return "ascii";
    case PlyEncoding::BinaryLittleEndian: return "binary_little_endian";
    case PlyEncoding::BinaryBigEndian: return "binary_big_endian";
  }
  return {};
}

// The pointer refers into elements and is invalidated when that vector grows or is destroyed.
const PlyElement* PlyHeader::find(std::string_view name) const {
  for (const auto& e : elements) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::string header_too_long_text() { return "the header is longer than " + std::to_string(kMaxPlyHeader) + " bytes"; }

qorm::Expected<PlyHeader, std::string> read_ply_header(BufferedReader& reader) {
  PlyHeader header;
  std::optional<Format> format;
  // Points into header.elements, which may reallocate when an element is added; the element branch
  // below therefore sets it again each time.
  PlyElement* current = nullptr;
  std::string line;
  std::size_t header_bytes = 0;
  for (std::size_t line_no = 1;; ++line_no) {
    auto got = reader.read_line(line, kMaxPlyHeaderLine);
    if (!got) return qorm::unexpected(std::move(got).error());
    // The total is tested after each line is read, so at most one line beyond kMaxPlyHeader is
    // taken in. A header of exactly 1048576 bytes still passes.
    header_bytes += *got;
    if (header_bytes > kMaxPlyHeader) return qorm::unexpected(header_too_long_text());
    // Comes before parsing because error messages quote the line and quote_part cuts it at a UTF-8
    // boundary.
    if (!is_valid_utf8(line)) return qorm::unexpected(std::string(kInvalidUtf8Text));
    Line parsed = LineParser(strip_terminator(line)).parse();

    if (line_no == 1) {
      if (auto* d = std::get_if<Diagnostic>(&parsed)) {
        return qorm::unexpected(framed(1, "Expected magic number 'ply'.", line, d->text));
      }
      if (!std::holds_alternative<Magic>(parsed)) {
        return qorm::unexpected(framed(
            1,
            fmt::format("Invalid line encountered. Expected type: 'magic number', found type: '{}'",
                        line_kind(parsed)),
            line));
      }
      continue;
    }

    if (auto* d = std::get_if<Diagnostic>(&parsed)) {
      return qorm::unexpected(framed(line_no, "Couldn't parse line.", line, d->text));
    }
    if (std::holds_alternative<Magic>(parsed)) {
      return qorm::unexpected(framed(line_no, "Unexpected 'ply' found.", line));
    }
    if (auto* f = std::get_if<Format>(&parsed)) {
      // Repeating the same format is allowed; only a different encoding or version is an error.
      // The line may stand anywhere before end_header, even after elements.
      if (format && (format->encoding != f->encoding || format->major != f->major || format->minor != f->minor)) {
        return qorm::unexpected(framed(
            line_no,
            fmt::format("Found contradicting format definition:\n\t{}\nprevious definition:\n\t{}", describe(*f),
                        describe(*format)),
            line));
      }
      format = *f;
    } else if (auto* e = std::get_if<Element>(&parsed)) {
      PlyElement* same = nullptr;
      for (auto& existing : header.elements) {
        if (existing.name == e->name) same = &existing;
      }
      // Reusing the entry keeps names unique, which find() relies on. Declaring vertex, face,
      // vertex leaves two entries, with vertex first; its earlier properties are dropped, and
      // those that follow go to it.
      if (!same) same = &header.elements.emplace_back();
      *same = PlyElement{std::move(e->name), e->count, {}};
      current = same;
    } else if (auto* p = std::get_if<Property>(&parsed)) {
      if (!current) {
        return qorm::unexpected(framed(
            line_no, fmt::format("Property '{}' found without preceding element.", quote_part(describe(p->property))),
            line));
      }
      current->properties.push_back(std::move(p->property));
    } else if (std::holds_alternative<EndHeader>(parsed)) {
      // Checked only here because the format line has no fixed place. Comment and obj_info lines
      // match none of these branches and leave no trace in the result.
      if (!format) return qorm::unexpected(std::string("No format line found."));
      header.encoding = format->encoding;
      header.version_major = format->major;
      header.version_minor = format->minor;
      return header;
    }
  }
}

}  // namespace brisa
