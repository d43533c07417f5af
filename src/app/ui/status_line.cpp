// Status line text and colour rules.
#include "app/ui/status_line.h"

#include <functional>
#include <string>

#include "platform/log.h"

namespace qorm {

// Chooses the status line's text and colour and logs what it said. The returned view points into
// the argument or the table, so it must not outlive them. The two loggers can be called every
// frame: each remembers its last text in an unlocked static, so calls belong on one thread.
std::string_view status_text(std::string_view status, const TextTable& table) {
  return status.empty() ? table.ready.view() : status;
}

Rgb status_color(StatusKind kind, bool predicting) {
  if (kind != StatusKind::Info) return colors::kRed;
  if (predicting) return colors::kYellow;
  return colors::kGrey;
}

void log_long_status(std::string_view status) {
  static std::size_t last_logged = 0;
  const std::size_t hash = std::hash<std::string_view>{}(status);
  if (hash == last_logged) return;
  last_logged = hash;
  log::get("qorm::status")->info("Status (shown in part): {}", status);
}

void log_status_change(std::string_view status) {
  static std::string last_logged;
  if (status == last_logged) return;
  last_logged = std::string(status);
  log::get("qorm::status")->info("Status: {}", status);
}

}  // namespace qorm
