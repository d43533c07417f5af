// Text shared between a worker thread (appends lines) and the UI thread
// (reads the whole text or its last line), each access under the lock.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qorm {

struct SharedLog {
  std::mutex mutex;
  std::string text;
};

// Appends `text` and one line feed to the log under its lock.
inline void append_log(SharedLog& log, std::string_view text) {
  std::lock_guard lock(log.mutex);
  log.text.append(text);
  log.text.push_back('\n');
}

// The log's last line, or none when it holds no line. Lines end at a line
// feed (a carriage return just before it is dropped) and a final line feed
// opens no new line. Takes the lock once.
inline std::optional<std::string> last_log_line(SharedLog& log) {
  std::lock_guard lock(log.mutex);
  if (log.text.empty()) return std::nullopt;
  std::string_view text = log.text;
  bool terminated = false;
  if (text.back() == '\n') {
    text.remove_suffix(1);
    terminated = true;
  }
  const std::size_t cut = text.rfind('\n');
  text = cut == std::string_view::npos ? text : text.substr(cut + 1);
  if (terminated && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace qorm
