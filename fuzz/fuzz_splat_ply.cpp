// Fuzz target: the splat reader on arbitrary bytes, read once from memory
// (size known) and once as a trickling stream of unknown size. Both must end
// without a fault and agree, apart from the refusals that depend on knowing
// the size up front. The packing read from memory must give the packed
// records of the first read, or its error.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "brisa/scene/packing.h"
#include "brisa/scene/ply_splat_reader.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto [known, unknown] =
      fuzz::read_known_and_unknown(bytes, [](brisa::BufferedReader& r) { return brisa::parse_splat_ply(r); });

  // Only vertices without properties are judged differently without a size:
  // a stream of unknown length refuses any count of them, a known one only a
  // count larger than the bytes left, whatever the other outcome is.
  {
    brisa::MemorySource memory(bytes);
    brisa::BufferedReader reader(memory);
    std::vector<brisa::PackedGaussian> records;
    const auto packed = brisa::parse_splat_ply_packed(reader, [&records](std::uint64_t n) {
      if (n > (std::uint64_t{1} << 24)) return std::span<brisa::PackedGaussian>();  // beyond what the input can hold
      records.resize(static_cast<std::size_t>(n));
      return std::span(records);
    });
    if (packed.has_value() != known.has_value() && known) std::abort();
    if (!known && packed && known.error().message().find("out of memory") == std::string::npos) std::abort();
    if (!known && !packed && packed.error().message() != known.error().message() &&
        packed.error().message().find("out of memory") == std::string::npos) {
      std::abort();
    }
    if (known) {
      const auto expected = brisa::pack_gaussians(*known);
      if (records.size() != expected.size()) std::abort();
      if (!expected.empty() &&
          std::memcmp(records.data(), expected.data(), expected.size() * sizeof(brisa::PackedGaussian)) != 0) {
        std::abort();
      }
    }
  }

  const auto refused_without_size = [](const auto& result) {
    return !result && result.error().message().find("but no properties") != std::string::npos;
  };
  if (refused_without_size(known) || refused_without_size(unknown)) return 0;
  if (known.has_value() != unknown.has_value()) std::abort();
  if (!known) {
    if (known.error().message() != unknown.error().message()) std::abort();
    return 0;
  }
  if (known->size() != unknown->size()) std::abort();
  if (!known->empty() && std::memcmp(known->data(), unknown->data(), known->size() * sizeof(brisa::Gaussian)) != 0) {
    std::abort();
  }
  return 0;
}
