// Fuzz target: the camera metadata scan on arbitrary bytes, from memory and
// from a trickling stream of unknown size; both must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "brisa/scene/ply_metadata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto [known, unknown] =
      fuzz::read_known_and_unknown(bytes, [](brisa::BufferedReader& r) { return brisa::read_ply_metadata(r); });

  if (known.has_value() != unknown.has_value()) std::abort();
  if (!known) {
    if (known.error() != unknown.error()) std::abort();
  } else if (std::memcmp(&*known, &*unknown, sizeof(brisa::PlyMetadata)) != 0) {
    std::abort();
  }
  return 0;
}
