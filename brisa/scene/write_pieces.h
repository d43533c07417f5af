// The piecewise output every scene encoder shares: bytes gathered into a
// piece of about kWritePieceBytes, handed to the sink when full, the splats
// it finished counted, and a cancel looked for between pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brisa/scene/byte_sink.h"
#include "brisa/scene/read_progress.h"
#include "brisa/scene/write_progress.h"
#include "platform/expected.h"

namespace brisa {

inline constexpr std::size_t kWritePieceBytes = std::size_t{1} << 20;

class WritePieces {
 public:
  // `progress` may be null; its total is set to `total_splats`.
  WritePieces(ByteSink& sink, WriteProgress* progress, std::uint64_t total_splats) : sink_(sink), progress_(progress) {
    if (progress_) progress_->set_total(total_splats);
    piece_.reserve(kWritePieceBytes);
  }

  // Appends to the current piece (never fails: the sink is written by
  // splat_done and finish).
  void append(std::span<const std::byte> bytes) { piece_.insert(piece_.end(), bytes.begin(), bytes.end()); }
  void append(std::string_view text) { append(std::as_bytes(std::span(text.data(), text.size()))); }
  template <class T>
  void append_value(const T& value) {
    const std::size_t at = piece_.size();
    piece_.resize(at + sizeof value);
    std::memcpy(piece_.data() + at, &value, sizeof value);
  }

  // Counts `splats` more as written; once the piece is full, hands it to the
  // sink and fails with the sink's error or kCancelledText after a cancel.
  qorm::Expected<std::monostate, std::string> splats_done(std::uint64_t splats) {
    pending_splats_ += splats;
    if (piece_.size() < kWritePieceBytes) return std::monostate{};
    return flush();
  }

  // Hands the rest to the sink; the same failures.
  qorm::Expected<std::monostate, std::string> finish() { return flush(); }

 private:
  qorm::Expected<std::monostate, std::string> flush() {
    if (progress_ && progress_->cancelled()) return qorm::unexpected(std::string(kCancelledText));
    if (!piece_.empty()) {
      if (auto written = sink_.write(piece_); !written) return written;
      piece_.clear();
    }
    if (progress_) progress_->add_done(pending_splats_);
    pending_splats_ = 0;
    return std::monostate{};
  }

  ByteSink& sink_;
  WriteProgress* progress_;
  std::vector<std::byte> piece_;
  std::uint64_t pending_splats_ = 0;
};

}  // namespace brisa
