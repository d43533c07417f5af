// Fuzz target: the .splat record reader on arbitrary bytes, from memory and
// as a trickle of unknown size (same outcome), and through the reader choice.
#include <cstdint>

#include "brisa/scene/splat_reader.h"
#include "fuzz_splat_formats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto [known, unknown] =
      fuzz::read_known_and_unknown(bytes, [](brisa::BufferedReader& r) { return brisa::parse_splat(r); });
  fuzz::expect_same(known, unknown);
  if (known) fuzz::touch(*known);
  fuzz::read_as_scene(bytes, ".splat");
  return 0;
}
