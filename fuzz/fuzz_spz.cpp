// Fuzz target: parse_spz on arbitrary bytes taken as a whole SPZ file (gzip
// or zstd sections), and through the reader choice under its extension.
#include <cstdint>
#include <span>

#include "brisa/scene/spz_reader.h"
#include "fuzz_splat_formats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const auto result = brisa::parse_spz(bytes);
  if (result) fuzz::touch(*result);
  fuzz::read_as_scene(std::string_view(reinterpret_cast<const char*>(data), size), ".spz");
  return 0;
}
