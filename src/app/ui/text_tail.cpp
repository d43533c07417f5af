// Bounded tails of long texts.
#include "app/ui/text_tail.h"

#include "platform/utf8_text.h"

namespace qorm {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

TextTail text_tail(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
  std::string_view body = text;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  std::size_t start = 0;
  // Walk back over max_lines line feeds.
  std::size_t lines = 0;
  // In "a\nb\nc" with two lines allowed, the second feed found from the end is at index 1, so
  // start becomes 2 and "b\nc" is kept.
  for (std::size_t i = body.size(); i > 0; --i) {
    if (body[i - 1] == '\n' && ++lines == max_lines) {
      start = i;
      break;
    }
  }
  if (body.size() - start > max_bytes) start = body.size() - utf8_tail(body, max_bytes).size();
  // Nothing was cut, so the original goes back with its trailing line feed, which a cut text
  // loses.
  if (start == 0) return {std::string(text), false};
  std::string shown(kEllipsis);
  shown += '\n';
  shown += body.substr(start);
  return {std::move(shown), true};
}

}  // namespace qorm
