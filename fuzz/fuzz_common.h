// Shared by the fuzz targets: a byte source that cannot tell its size and
// reads a few bytes at a time (a pipe), reading the same bytes through both
// kinds of source, and silencing of the log.
#pragma once
#include <algorithm>
#include <utility>
#include <string_view>

#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/byte_source.h"
#include "platform/log.h"

namespace fuzz {

class TrickleSource final : public brisa::ByteSource {
 public:
  explicit TrickleSource(std::string_view bytes) : inner_(bytes) {}
  qorm::Expected<std::size_t, std::string> read(std::span<std::byte> dst) override {
    return inner_.read(dst.first(std::min<std::size_t>(dst.size(), 13)));
  }

 private:
  brisa::MemorySource inner_;
};

// Runs `read` on a reader over `bytes` in memory (size known), then on one
// over the same bytes trickling in (size unknown); returns both results.
template <class Read>
auto read_known_and_unknown(std::string_view bytes, Read read) {
  brisa::MemorySource memory(bytes);
  brisa::BufferedReader memory_reader(memory);
  auto known = read(memory_reader);
  TrickleSource trickle(bytes);
  brisa::BufferedReader trickle_reader(trickle);
  auto unknown = read(trickle_reader);
  return std::pair{std::move(known), std::move(unknown)};
}

inline void silence_logs() {
  spdlog::set_level(spdlog::level::off);
  for (auto target : {"brisa::gaussian", "brisa::buffer::gaussian", "qorm::ply_loader"}) {
    qorm::log::get(target)->set_level(spdlog::level::off);
  }
}

}  // namespace fuzz
