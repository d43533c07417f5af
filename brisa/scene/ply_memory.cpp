// advise_large_pages: madvise(MADV_HUGEPAGE) on Linux, nothing elsewhere.
#include "brisa/scene/ply_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace brisa {

void advise_large_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end rounds down, so only whole 2 MiB blocks inside the array are
  // advised: bytes from 1 MiB to 5 MiB give 2 MiB to 4 MiB.
  const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLarge - 1);
  // Without a whole block inside, the unsigned difference could wrap.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace brisa
