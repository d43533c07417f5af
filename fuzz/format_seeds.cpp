// Tiny files of the packed splat formats for the fuzz corpus: two to four
// splats each, in every version and with and without SH.
#include "format_seeds.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <webp/encode.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

template <class T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstd(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// The six SPZ attribute sections of `n` splats at SH degree `degree`.
std::vector<std::string> spz_sections(int n, int degree, bool v2) {
  const int coefficients[] = {0, 3, 8, 15};
  std::vector<std::string> s(6);
  for (int i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) s[0] += std::string{char(i * 40 + a), char(a), char(i)};
    s[1] += char(200 - i * 30);
    s[2] += std::string{char(100 + i), char(150), char(20 * i)};
    s[3] += std::string{char(100), char(110 + i), char(120)};
    if (v2) {
      s[4] += std::string{char(128), char(128 + i * 20), char(128)};
    } else {
      put<std::uint32_t>(s[4], (std::uint32_t{3} << 30) | (std::uint32_t(i * 37) << 10) | 5u);
    }
    for (int k = 0; k < 3 * coefficients[degree]; ++k) s[5] += char(128 + k - i);
  }
  return s;
}

std::string spz_legacy(int version, int n, int degree) {
  std::string data;
  put<std::uint32_t>(data, 0x5053474e);
  put<std::uint32_t>(data, version);
  put<std::uint32_t>(data, n);
  data += std::string{char(degree), char(12), char(0), char(0)};
  for (const auto& section : spz_sections(n, degree, version == 2)) data += section;
  return gzip(data);
}

std::string spz_v4(int n, int degree) {
  const auto sections = spz_sections(n, degree, false);
  const int streams = degree == 0 ? 5 : 6;
  std::string out;
  put<std::uint32_t>(out, 0x5053474e);
  put<std::uint32_t>(out, 4);
  put<std::uint32_t>(out, n);
  out += std::string{char(degree), char(12), char(0), char(streams)};
  put<std::uint32_t>(out, 32);
  out += std::string(12, '\0');
  std::string toc, data;
  for (int k = 0; k < streams; ++k) {
    const std::string packed = zstd(sections[k]);
    put<std::uint64_t>(toc, packed.size());
    put<std::uint64_t>(toc, sections[k].size());
    data += packed;
  }
  return out + toc + data;
}

std::string compressed_ply(int n, int sh_properties) {
  std::string out = "ply\nformat binary_little_endian 1.0\nelement chunk 1\n";
  for (const char* name : {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z", "min_scale_x", "min_scale_y",
                           "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z", "min_r", "min_g", "min_b",
                           "max_r", "max_g", "max_b"}) {
    out += std::string("property float ") + name + "\n";
  }
  out += "element vertex " + std::to_string(n) + "\n";
  for (const char* name : {"packed_position", "packed_rotation", "packed_scale", "packed_color"}) {
    out += std::string("property uint ") + name + "\n";
  }
  if (sh_properties) {
    out += "element sh " + std::to_string(n) + "\n";
    for (int k = 0; k < sh_properties; ++k) out += "property uchar f_rest_" + std::to_string(k) + "\n";
  }
  out += "end_header\n";
  for (float v : {-1.f, -1.f, 3.f, 1.f, 1.f, 5.f, -5.f, -5.f, -5.f, -2.f, -2.f, -2.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) {
    put<float>(out, v);
  }
  for (int i = 0; i < n; ++i) {
    put<std::uint32_t>(out, 0x12345678u * (i + 1));
    put<std::uint32_t>(out, 0x9abcdef0u + i);
    put<std::uint32_t>(out, 0x80200400u | i);
    put<std::uint32_t>(out, 0xff8040c0u - i);
  }
  for (int i = 0; i < n * sh_properties; ++i) out += char(i * 7);
  return out;
}

std::string splat_records(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    for (float v : {float(i), 0.5f, 4.0f, 0.1f, 0.2f, 0.05f}) put<float>(out, v);
    out += std::string{char(200), char(100), char(50), char(255 - i), char(255), char(128), char(128), char(128 + i)};
  }
  return out;
}

std::string webp(int w, int h, std::uint8_t seed, bool mode_alpha) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < w * h; ++i) {
    rgba.insert(rgba.end(), {std::uint8_t(seed + i * 13), std::uint8_t(seed * 3 + i), std::uint8_t(i * 29),
                             std::uint8_t(mode_alpha ? 252 + i % 4 : 255 - i)});
  }
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

void write_sog(const fs::path& path, int version, bool sh) {
  auto codebook = [](float base) {
    std::string text = "[";
    for (int i = 0; i < 256; ++i) text += (i ? "," : "") + std::to_string(base + i * 0.01f);
    return text + "]";
  };
  std::string meta = "{\"version\":" + std::to_string(version) + ",\"count\":4," +
                     "\"means\":{\"mins\":[-1,-1,1],\"maxs\":[1,1,2],\"files\":[\"means_l.webp\",\"means_u.webp\"]}," +
                     "\"scales\":{\"codebook\":" + codebook(-5) + ",\"files\":[\"scales.webp\"]}," +
                     "\"quats\":{\"files\":[\"quats.webp\"]}," +
                     "\"sh0\":{\"codebook\":" + codebook(-1) + ",\"files\":[\"sh0.webp\"]}";
  if (sh) {
    meta += ",\"shN\":{\"count\":2,\"bands\":1,\"codebook\":" + codebook(-0.5f) +
            ",\"files\":[\"shN_centroids.webp\",\"shN_labels.webp\"]}";
  }
  meta += "}";
  std::vector<std::pair<std::string, std::string>> members = {
      {"meta.json", meta}, {"means_l.webp", webp(2, 2, 1, false)}, {"means_u.webp", webp(2, 2, 2, false)},
      {"scales.webp", webp(2, 2, 3, false)}, {"quats.webp", webp(2, 2, 4, version == 2)},
      {"sh0.webp", webp(2, 2, 5, false)}};
  if (sh) {
    members.emplace_back("shN_centroids.webp", webp(192, 1, 6, false));
    std::vector<std::uint8_t> labels = {0, 0, 0, 255, 1, 0, 0, 255, 1, 0, 0, 255, 0, 0, 0, 255};
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(labels.data(), 2, 2, 8, &out);
    members.emplace_back("shN_labels.webp", std::string(reinterpret_cast<char*>(out), size));
    WebPFree(out);
  }
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return;
  for (const auto& [name, bytes] : members) {
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_file_add(zip, name.c_str(), zip_source_buffer(zip, copy, bytes.size(), 1), ZIP_FL_OVERWRITE);
  }
  zip_close(zip);
}

void save(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

void write_format_seeds(const fs::path& dir) {
  for (int degree : {0, 1, 3}) {
    save(dir / "spz" / ("v4_sh" + std::to_string(degree) + ".spz"), spz_v4(3, degree));
    save(dir / "spz" / ("v3_sh" + std::to_string(degree) + ".spz"), spz_legacy(3, 3, degree));
  }
  save(dir / "spz" / "v2.spz", spz_legacy(2, 2, 1));
  save(dir / "compressed_ply" / "sh.ply", compressed_ply(3, 9));
  save(dir / "compressed_ply" / "no_sh.ply", compressed_ply(2, 0));
  save(dir / "splat" / "two.splat", splat_records(2));
  fs::create_directories(dir / "sog");
  write_sog(dir / "sog" / "v2_sh.sog", 2, true);
  write_sog(dir / "sog" / "v3.sog", 3, false);
}

}  // namespace fuzz
