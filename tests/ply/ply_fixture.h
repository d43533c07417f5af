// Small in-memory PLY files and helpers shared by the PLY tests: header and
// body builders, parsing from bytes, bitwise Gaussian comparison, and a
// capture of one log target's records.
#pragma once
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "brisa/scene/gaussian.h"
#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/viewer_error.h"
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

// `data` as one gzip stream (deflate level 6).
std::string gzip(const std::string& data);

// Bitwise equality, so NaN fields compare equal to identical NaN fields.
bool same_bits(const brisa::Gaussian& a, const brisa::Gaussian& b);
bool same_bits(const brisa::Gaussians& a, const brisa::Gaussians& b);

// The largest difference of each field between `want` and `got` (same
// order): positions, natural-log scales, rotations up to sign (1 - |dot|),
// colour and alpha bytes, and SH over the first `coefficients` entries. NaN
// counts as infinitely far.
struct SceneErrors {
  float position = 0, log_scale = 0, rotation = 0, sh = 0;
  int colour = 0, alpha = 0;
};
SceneErrors largest_errors(const brisa::Gaussians& want, const brisa::Gaussians& got, int coefficients = 15);

// The whole file's bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// The scene as the program loads it (a failure fails the test and gives none).
brisa::Gaussians load_scene(const std::filesystem::path& path);

#ifndef _WIN32  // FIFOs
// A FIFO at `path` (replacing what was there); returns the path.
inline std::filesystem::path make_fifo(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  ::mkfifo(path.c_str(), 0600);
  return path;
}

// Runs `read` on another thread; its result, or none when it does not
// return within `seconds`. A read still waiting on the FIFO `fifo` is then
// released by opening and closing its writing end, so the test ends.
template <class Read>
auto within_seconds(int seconds, Read read, const std::filesystem::path& fifo)
    -> std::optional<decltype(read())> {
  auto result = std::async(std::launch::async, read);
  if (result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return result.get();
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
  result.wait();
  return std::nullopt;
}

#endif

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
