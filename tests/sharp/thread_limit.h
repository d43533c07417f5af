// Makes thread creation fail for a while: lowers the address-space limit to
// just above what the process uses, so a new thread's stack cannot be mapped.
// The C library reuses the stacks of ended threads, so use it only in a fresh
// process (a "threadsafe" death test re-runs the test binary for that).
#pragma once
#include <sys/resource.h>

#include <fstream>

namespace qorm::testing {

class ThreadStarvation {
 public:
  ThreadStarvation() {
    ::getrlimit(RLIMIT_AS, &old_);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit tight = old_;
    tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (4u << 20);  // 4 MiB headroom
    ::setrlimit(RLIMIT_AS, &tight);
  }
  ~ThreadStarvation() { ::setrlimit(RLIMIT_AS, &old_); }
  ThreadStarvation(const ThreadStarvation&) = delete;
  ThreadStarvation& operator=(const ThreadStarvation&) = delete;

 private:
  rlimit old_{};
};

}  // namespace qorm::testing
