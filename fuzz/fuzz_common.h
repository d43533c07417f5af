// Shared by the fuzz targets: a byte source that cannot tell its size and
// reads a few bytes at a time (a pipe), and silencing of the log.
#pragma once
#include <algorithm>
#include <string_view>

#include "brisa/ply_source.h"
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

inline void silence_logs() {
  spdlog::set_level(spdlog::level::off);
  for (auto target : {"brisa::gaussian", "brisa::buffer::gaussian", "qorm::ply_loader"}) {
    qorm::log::get(target)->set_level(spdlog::level::off);
  }
}

}  // namespace fuzz
