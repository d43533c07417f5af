// Fuzz target: the camera metadata scan on arbitrary bytes, from memory and
// from a trickling stream of unknown size; both must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brisa/ply_buffered_reader.h"
#include "fuzz_common.h"
#include "ply_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  brisa::MemorySource memory(bytes);
  brisa::BufferedReader memory_reader(memory);
  const auto known = qorm::read_ply_metadata(memory_reader);

  fuzz::TrickleSource trickle(bytes);
  brisa::BufferedReader trickle_reader(trickle);
  const auto unknown = qorm::read_ply_metadata(trickle_reader);

  if (known.has_value() != unknown.has_value()) std::abort();
  if (!known) {
    if (known.error() != unknown.error()) std::abort();
  } else if (std::memcmp(&*known, &*unknown, sizeof(qorm::PlyMetadata)) != 0) {
    std::abort();
  }
  return 0;
}
