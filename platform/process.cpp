// The platform-neutral half of the process runner: the captured output and
// the stop's state. Spawning and ending programs live in
// process_<platform>.cpp.
#include "platform/process.h"
#include "platform/process_tail.h"

#include "platform/utf8_text.h"

namespace qorm {

void TailBuffer::append(const char* data, std::size_t size) {
  if (size >= limit_) {
    bytes_.assign(data + (size - limit_), limit_);
    return;
  }
  bytes_.append(data, size);
  if (bytes_.size() > 2 * limit_) bytes_.erase(0, bytes_.size() - limit_);
}

std::string TailBuffer::text() const { return decode_utf8_lossy(utf8_tail(bytes_, limit_)); }

bool ProcessStop::requested() const {
  std::lock_guard lock(mutex_);
  return requested_at_.has_value();
}

std::optional<std::chrono::steady_clock::time_point> ProcessStop::requested_at() const {
  std::lock_guard lock(mutex_);
  return requested_at_;
}

}  // namespace qorm
