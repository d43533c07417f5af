// The body shared by the fuzz targets of the packed splat formats: read the
// bytes through the format's reader (from memory and, for the streaming
// readers, also as a trickle of unknown size) and through the reader choice
// under the format's extension; every outcome must be a value, and a stream
// must give what memory gives.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "brisa/scene/splat_scene_reader.h"
#include "fuzz_common.h"

namespace fuzz {

// The same outcome from memory and from a stream: both fail (the texts may
// differ: a known size refuses a short file up front, a stream where it
// ends) or both give the same splats.
template <class Result>
void expect_same(const Result& a, const Result& b) {
  if (a.has_value() != b.has_value()) std::abort();
  if (!a) return;
  if (a->size() != b->size()) std::abort();
  if (!a->empty() && std::memcmp(a->data(), b->data(), a->size() * sizeof(brisa::Gaussian)) != 0) std::abort();
}

// Every splat the reader gives back is fully written (no uninitialised
// bytes reach the sanitizer through a copy).
inline void touch(const brisa::Gaussians& splats) {
  volatile unsigned sum = 0;
  for (const auto& g : splats) sum = sum + g.color[0] + static_cast<unsigned>(g.position[0] == g.position[0]);
}

// Reads `bytes` through read_splat_scene as a file named "scene" + `extension`.
inline void read_as_scene(std::string_view bytes, std::string_view extension) {
  brisa::MemorySource memory(bytes);
  auto result = brisa::read_splat_scene(memory, extension);
  if (result) touch(*result);
}

}  // namespace fuzz
