// Small in-memory PLY files and helpers shared by the PLY tests: header and
// body builders, parsing from bytes, bitwise Gaussian comparison, and a
// capture of one log target's records.
#pragma once
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "brisa/gaussian.h"
#include "brisa/ply_splat_record.h"
#include "brisa/viewer_error.h"
#include "lib/ply_writer.h"
#include "platform/expected.h"

namespace plytest {

// "ply\n" + each line + "\n" ... + "end_header\n".
std::string header(std::initializer_list<std::string_view> lines);

// Single-precision values as 4 bytes each, in the given byte order.
std::string f32_bytes(std::initializer_list<float> values, bool big_endian = false);

// A record whose 62 fields all differ (field k of vertex i is a distinct value).
brisa::PlySplatRecord sample_record(std::uint64_t i);

// A whole file of `count` sample records in `format`, without camera elements.
std::string sample_file(qorm::tools::PlyWriteFormat format, std::uint64_t count);

// Reads the splats of `bytes`.
qorm::Expected<brisa::Gaussians, brisa::ViewerError> parse(std::string_view bytes);

// The display text of parse's error, or "<ok>" on success.
std::string parse_error(std::string_view bytes);

// Bitwise equality, so NaN fields compare equal to identical NaN fields.
bool same_bits(const brisa::Gaussian& a, const brisa::Gaussian& b);
bool same_bits(const brisa::Gaussians& a, const brisa::Gaussians& b);

// Records the messages logged on one target while alive (level lowered to
// trace for the duration).
class LogCapture {
 public:
  explicit LogCapture(std::string_view target);
  ~LogCapture();
  std::vector<std::string> lines() const;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace plytest
