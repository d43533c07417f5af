// Files that claim far more than they hold, inflate to gigabytes or are not
// what their name says: each is read as the window reads it (metadata scan,
// then the splats against a device's capacity) in a child process under an
// address-space limit, and must fail with its format's error text within a
// time bound. A reader that allocates for the claim fails the test by
// running out of its limit, not the machine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "app/scene/load_gaussians.h"
#include "ply_fixture.h"

namespace {

namespace fs = std::filesystem;

// lavapipe's capacity: what the window and qorm-render pass today.
constexpr std::uint64_t kCapacity = 8'386'560;
// Address space the child may add to what it has at the fork.
constexpr std::uint64_t kHeadroom = std::uint64_t{768} << 20;
// Generous: a refusal takes milliseconds, also under the sanitizers.
constexpr auto kTimeBound = std::chrono::seconds(10);

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
void put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

using plytest::gzip;

std::string zstd(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 19));
  return out;
}

// An SPZ version 4 file claiming `count` splats of SH degree 3, each
// stream's table entry agreeing with the claim, the streams themselves
// a megabyte of zeros each (what inflates on and on).
std::string spz_v4(std::uint32_t count) {
  std::string out(32, '\0');
  put<std::uint32_t>(out, 0, 0x5053474e);
  put<std::uint32_t>(out, 4, 4);
  put<std::uint32_t>(out, 8, count);
  out[12] = 3;   // SH degree
  out[13] = 12;  // fractional bits
  out[15] = 6;   // streams
  put<std::uint32_t>(out, 16, 32);
  const std::string stream = zstd(std::string(1 << 20, '\0'));
  const std::uint64_t n = count;
  for (const std::uint64_t size : {n * 9, n, n * 3, n * 3, n * 4, n * 45}) {
    std::string entry(16, '\0');
    put<std::uint64_t>(entry, 0, stream.size());
    put<std::uint64_t>(entry, 8, size);
    out += entry;
  }
  for (int k = 0; k < 6; ++k) out += stream;
  return out;
}

// An SPZ version 2 file (one gzip stream) claiming `count` splats of SH
// degree 3, with a megabyte of zeros after its header.
std::string spz_v2(std::uint32_t count) {
  std::string header(16, '\0');
  put<std::uint32_t>(header, 0, 0x5053474e);
  put<std::uint32_t>(header, 4, 2);
  put<std::uint32_t>(header, 8, count);
  header[12] = 3;
  header[13] = 12;
  return gzip(header + std::string(1 << 20, '\0'));
}

// A lossless WebP image of 1 x 1 pixel whose header claims `width` x
// `height` (the bit stream behind it is the small image's).
std::string webp_claiming(int width, int height) {
  const std::uint8_t rgba[4] = {0, 0, 0, 255};
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba, 1, 1, 4, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  // VP8L: signature byte 0x2f at 20, then 14 bits width - 1, 14 bits height - 1.
  std::uint32_t bits;
  std::memcpy(&bits, bytes.data() + 21, 4);
  bits = (bits & 0xF0000000u) | std::uint32_t(width - 1) | (std::uint32_t(height - 1) << 14);
  put(bytes, 21, bits);
  return bytes;
}

std::string zip_of(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  for (const auto& [name, bytes] : members) {
    void* copy = std::malloc(std::max<std::size_t>(bytes.size(), 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(zip, copy, bytes.size(), 1);
    EXPECT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(zip_close(zip), 0);
  return read_file(path);
}

// A SOG archive whose meta.json is `meta` and whose five images each claim
// `side` x `side` pixels.
std::string sog_of(const fs::path& scratch, const std::string& meta, int side) {
  const std::string image = webp_claiming(side, side);
  return zip_of(scratch, {{"meta.json", meta},
                          {"means_l.webp", image},
                          {"means_u.webp", image},
                          {"scales.webp", image},
                          {"quats.webp", image},
                          {"sh0.webp", image}});
}

std::string sog_meta(std::uint64_t count) {
  std::string codebook = "[";
  for (int i = 0; i < 256; ++i) codebook += (i ? ",0" : "0");
  codebook += "]";
  return "{\"version\":2,\"count\":" + std::to_string(count) +
         ",\"means\":{\"mins\":[0,0,0],\"maxs\":[1,1,1],\"files\":[\"means_l.webp\",\"means_u.webp\"]},"
         "\"scales\":{\"codebook\":" + codebook + ",\"files\":[\"scales.webp\"]},"
         "\"quats\":{\"files\":[\"quats.webp\"]},"
         "\"sh0\":{\"codebook\":" + codebook + ",\"files\":[\"sh0.webp\"]}}";
}

// The error text of reading `path` as the window does, in a child under
// the address-space limit; "" with a failure note when the read succeeded,
// crashed or overran the time bound.
std::string read_in_child(const fs::path& path, std::string& failure) {
  int fds[2];
  if (::pipe(fds) != 0) {
    failure = "pipe failed";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (!kSanitized) {
      // The sanitizers reserve terabytes of shadow memory: no limit there.
      std::ifstream status("/proc/self/status");
      std::uint64_t vm_kib = 0;
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) vm_kib = std::stoull(line.substr(7));
      }
      const rlimit limit{vm_kib * 1024 + kHeadroom, vm_kib * 1024 + kHeadroom};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    brisa::ReadProgress progress;
    (void)qorm::read_scene_metadata(path, &progress);
    auto result = qorm::load_packed_gaussians(path, &progress, kCapacity);
    const std::string text = result ? std::string() : result.error();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(result ? 3 : 0);
  }
  ::close(fds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kTimeBound;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the child closed its end: it has ended
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (timed_out) failure = "not refused within the time bound";
  else if (WIFSIGNALED(status)) failure = "the read ended on signal " + std::to_string(WTERMSIG(status));
  else if (WEXITSTATUS(status) == 3) failure = "the read succeeded";
  else if (WEXITSTATUS(status) != 0) failure = "the child exited with " + std::to_string(WEXITSTATUS(status));
  return text;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qorm_hostile_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `bytes` followed by zeros up to `size` bytes (a sparse file: no disk
  // space for the claimed gigabytes).
  fs::path write(const std::string& name, const std::string& bytes, std::uint64_t size = 0) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (size > bytes.size()) fs::resize_file(path, size);
    return path;
  }

  fs::path dir_;
};

TEST_F(HostileFiles, EachIsRefusedQuicklyWithItsFormatsText) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::string too_many = "more than the 8386560 that can be loaded here";
  std::string deep_meta(100'000, '[');
  std::string long_header = "ply\nformat ascii 1.0\n";
  while (long_header.size() <= (std::size_t{1} << 20)) long_header += "comment " + std::string(1000, 'c') + "\n";

  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t size;  // zeros up to this size; 0: just the bytes
    std::string starts;  // the error text starts with it
    std::string holds;   // and holds this
  };
  const Case cases[] = {
      {"claims.spz", spz_v4(1u << 28), 0, "SPZ parse error: ", "declares 268435456 splats, " + too_many},
      {"v2_100m.spz", spz_v2(100'000'000), 0, "SPZ parse error: ", "declares 100000000 splats, " + too_many},
      {"v2_2p28.spz", spz_v2(1u << 28), 0, "SPZ parse error: ", "declares 268435456 splats"},
      {"images.sog", sog_of(dir_ / "a.zip", sog_meta(16383ull * 16383), 16383), 0, "SOG parse error: ",
       "declares 268402689 splats, " + too_many},
      {"image.sog", sog_of(dir_ / "b.zip", sog_meta(100), 16383), 0, "SOG parse error: ",
       "image means_l.webp is 16383x16383, far more pixels than its 100 entries need"},
      {"deep.sog", zip_of(dir_ / "c.zip", {{"meta.json", deep_meta}}), 0, "SOG parse error: ",
       "meta.json: nesting deeper than 32 levels"},
      {"big_meta.sog", zip_of(dir_ / "d.zip", {{"meta.json", std::string(5 << 20, '[')}}), 0, "SOG parse error: ",
       "member meta.json is too large"},
      {"no_properties.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 100000000\nend_header\n", 100'000'100,
       "PLY parse error: ", "declares 100000000 splats, " + too_many},
      {"no_properties_within.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 1000000\nend_header\n",
       1'000'100, "PLY parse error: ", "vertex element declares 1000000 vertices but no properties"},
      {"records.splat", "", 32 * (kCapacity + 1), "SPLAT parse error: ", "declares 8386561 splats, " + too_many},
      {"zeros.ply", "", 3 * kGiB, "PLY parse error: ", "a line is longer than 65536 bytes"},
      {"ply_zeros.ply", "ply\n", kGiB, "PLY parse error: ", "a line is longer than 65536 bytes"},
      {"long_header.ply", long_header, 0, "PLY parse error: ", "the header is longer than 1048576 bytes"},
      {"zeros.spz", "", 4 * kGiB, "SPZ parse error: ", "neither the magic NGSP nor a gzip stream"},
      {"zeros.sog", "", 4 * kGiB, "SOG parse error: ", "not a readable zip archive"},
      {"gzip_20g.spz", spz_v2(1000), 20 * kGiB, "SPZ parse error: ", "bytes are more than 8386560 splats can take"},
      {"nul_line.ply", "ply\n" + std::string(8, '\0') + "\n", 0, "PLY parse error: ", "\\x00\\x00"},
      {"ascii_short.ply",
       "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
       "1 2 3\n4 5 6\n",
       0, "PLY parse error: ", "the data ends after 2 of 5 vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = write(c.name, c.bytes, c.size);
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    const std::string text = read_in_child(path, failure);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(failure, "") << "after " << took.count() << " ms: " << text;
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    EXPECT_NE(text.find(c.holds), std::string::npos) << text;
    EXPECT_EQ(text.find('\0'), std::string::npos) << "raw control bytes in the text";
    fs::remove(path);
  }
}

}  // namespace
