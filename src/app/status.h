// What the status line shows: a text and its kind. The kind, not the text,
// decides the colour and what clears it.
#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace qorm {

enum class StatusKind {
  Info,              // progress and results
  Error,             // a failure the user should read
  PresetsSaveError,  // an Error that the next successful presets save clears
};

struct Status {
  std::string text;  // empty is shown as the "ready" text
  StatusKind kind = StatusKind::Info;

  static Status info(std::string text) { return {std::move(text), StatusKind::Info}; }
  static Status error(std::string text) { return {std::move(text), StatusKind::Error}; }

  bool is_error() const { return kind != StatusKind::Info; }
  bool empty() const { return text.empty(); }
  void clear() { *this = {}; }

  friend bool operator==(const Status& s, std::string_view text) { return s.text == text; }
  friend std::ostream& operator<<(std::ostream& out, const Status& s) { return out << s.text; }
};

}  // namespace qorm
