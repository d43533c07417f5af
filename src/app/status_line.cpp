// Status line text and colour rules.
#include "app/status_line.h"

namespace qorm {

std::string_view status_text(std::string_view status, const TextTable& table) {
  return status.empty() ? table.ready.view() : status;
}

Rgb status_color(std::string_view shown_text, bool predicting) {
  if (shown_text.size() >= 5 && shown_text.starts_with("Error")) return colors::kRed;
  if (predicting) return colors::kYellow;
  return colors::kGrey;
}

}  // namespace qorm
