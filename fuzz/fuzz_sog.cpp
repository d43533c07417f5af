// Fuzz target: parse_sog on arbitrary bytes taken as a whole SOG archive (a
// zip of meta.json and WebP images), and through the reader choice.
#include <cstdint>
#include <span>

#include "brisa/scene/sog_reader.h"
#include "fuzz_splat_formats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const auto result = brisa::parse_sog(bytes);
  if (result) fuzz::touch(*result);
  fuzz::read_as_scene(std::string_view(reinterpret_cast<const char*>(data), size), ".sog");
  return 0;
}
