// Helpers of the PLY tests.
#include "ply_fixture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include <zlib.h>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/ply_splat_reader.h"
#include "platform/log.h"

namespace plytest {

// Compresses in a single call. The output buffer is sized from deflateBound after deflateInit2,
// because the bound depends on the chosen wrapper and level, so one deflate with Z_FINISH has room
// for the whole stream.
std::string gzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer to the bytes written; total_out belongs to z, so it is read before deflateEnd.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}


std::string header(std::initializer_list<std::string_view> lines) {
  std::string h = "ply\n";
  for (auto l : lines) (h += l) += '\n';
  return h + "end_header\n";
}

std::string f32_bytes(std::initializer_list<float> values, bool big_endian) {
  std::string out;
  for (float v : values) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    // The copy below takes the bytes as they lie in memory, so on a little-endian host only
    // big-endian output needs the swap.
    if (big_endian) bits = __builtin_bswap32(bits);
    char b[4];
    std::memcpy(b, &bits, 4);
    out.append(b, 4);
  }
  return out;
}

brisa::PlySplatRecord sample_record(std::uint64_t i) {
  brisa::PlySplatRecord r;
  for (std::size_t k = 0; k < r.values.size(); ++k) {
    // Steps of 1/32 from multiples of 0.5 are exact in binary, so text output can carry them
    // without loss. Record 0 runs from 0.5 in field 0 through 0 in field 16 to -1.40625 in field
    // 61.
    r.values[k] = static_cast<float>(i + 1) * 0.5f - static_cast<float>(k) * 0.03125f;
  }
  return r;
}

std::string sample_file(qorm::tools::PlyWriteFormat format, std::uint64_t count) {
  std::ostringstream out;
  qorm::tools::write_splat_ply(out, count, sample_record, format, std::nullopt);
  return out.str();
}

qorm::Expected<brisa::Gaussians, brisa::ViewerError> parse(std::string_view bytes) {
  brisa::MemorySource source(bytes);
  brisa::BufferedReader reader(source);
  return brisa::parse_splat_ply(reader);
}

std::string parse_error(std::string_view bytes) {
  auto result = parse(bytes);
  return result ? "<ok>" : result.error().message();
}

bool same_bits(const brisa::Gaussian& a, const brisa::Gaussian& b) {
  // memcmp would also compare padding bytes, whose content is unspecified; the size check rules
  // them out.
  static_assert(sizeof(brisa::Gaussian) == 224, "no padding inside Gaussian");
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bits(const brisa::Gaussians& a, const brisa::Gaussians& b) {
  // The sizes are compared first because std::equal reads as many elements of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return same_bits(x, y); });
}

LogCapture::LogCapture(std::string_view target)
    : logger_(qorm::log::get(target)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
  sink_->set_pattern("%l|%v");
  // The logger now shares the sink, which writes into stream_, so the destructor must detach it
  // before stream_ is gone.
  logger_->sinks().push_back(sink_);
  old_level_ = logger_->level();
  logger_->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
  auto& sinks = logger_->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  logger_->set_level(old_level_);
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(stream_.str());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // spdlog ends lines with CR LF on Windows
    out.push_back(line);
  }
  return out;
}

SceneErrors largest_errors(const brisa::Gaussians& want, const brisa::Gaussians& got, int coefficients) {
  SceneErrors e;
  // std::max(at, NaN) would return at and lose the NaN, hence the explicit infinity, which later
  // values cannot lower.
  auto worse = [](float& at, float v) { at = std::isnan(v) ? INFINITY : std::max(at, v); };
  // Only the common prefix is compared, so a difference in size does not show in the result.
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const brisa::Gaussian &a = want[i], &b = got[i];
    float dot = 0;
    for (int k = 0; k < 4; ++k) dot += a.rotation[k] * b.rotation[k];
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    worse(e.rotation, 1 - std::fabs(dot));
    for (int k = 0; k < 3; ++k) {
      worse(e.position, std::fabs(a.position[k] - b.position[k]));
      worse(e.log_scale, std::fabs(std::log(a.scale[k]) - std::log(b.scale[k])));
      e.colour = std::max(e.colour, std::abs(a.color[k] - b.color[k]));
    }
    e.alpha = std::max(e.alpha, std::abs(a.color[3] - b.color[3]));
    for (int k = 0; k < coefficients; ++k) {
      for (int c = 0; c < 3; ++c) worse(e.sh, std::fabs(a.sh[k][c] - b.sh[k][c]));
    }
  }
  return e;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

brisa::Gaussians load_scene(const std::filesystem::path& path) {
  auto result = qorm::load_gaussians(path);
  // EXPECT rather than ASSERT: the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_TRUE(result) << path << ": " << result.error();
  return result ? std::move(*result) : brisa::Gaussians{};
}

}  // namespace plytest
