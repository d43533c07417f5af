// The end of a long text, bounded for display: a status or a tool's error
// output may run to many kilobytes, but the panel shows only its last lines.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qorm {

// What a bounded display of a text shows.
struct TextTail {
  std::string shown;       // the text, or "…", a line feed and its last part
  bool truncated = false;  // true when something was left out
};

// The last `max_lines` lines of `text` (a trailing line feed does not count
// as a line), cut further to at most `max_bytes` bytes from the end, at a
// UTF-8 sequence boundary. A text within both limits is returned whole.
TextTail text_tail(std::string_view text, std::size_t max_lines, std::size_t max_bytes);

}  // namespace qorm
