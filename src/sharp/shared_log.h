// Text shared between the setup thread (appends) and the UI (reads).
#pragma once
#include <mutex>
#include <string>

namespace qorm {

struct SharedLog {
  std::mutex mutex;
  std::string text;
};

}  // namespace qorm
