// parse_sog: the archive, meta.json, the images and the per-splat decoding.
#include "brisa/scene/sog_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <webp/decode.h>
#include <zip.h>

#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/splat_decode.h"
#include "platform/log.h"

namespace brisa {
namespace {

using namespace splat_decode;
using Result = qorm::Expected<Gaussians, ViewerError>;
using json = nlohmann::json;

using K = ViewerError::Kind;
// Decodes a zip archive of WebP images, described by meta.json, into Gaussians. parse validates
// the metadata first, because its splat count sets the size limits for the images and its
// codebooks and file names drive the decoding. Each image is then loaded whole, and pixel i of
// every per-splat image is combined into a PlySplatRecord that to_gaussian converts, so values are
// stored in that record's encoding (log scale, opacity logit). Errors travel back as ViewerError
// values, and parse_sog turns exceptions into the same type.
Result fail(ViewerError error) { return qorm::unexpected(std::move(error)); }

// Largest archive member read (meta.json or one image).
constexpr std::uint64_t kMaxMember = std::uint64_t{1} << 30;

// Owns the open archive, so every early return in parse closes it. zip_discard drops the handle
// without writing anything back.
struct Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // Pixels are row by row, four bytes each; i must be below pixels(), which is not checked here.
  const std::uint8_t* pixel(std::uint64_t i) const { return rgba.data() + 4 * i; }
  // Both sides are widened before multiplying so that the product cannot overflow int.
  std::uint64_t pixels() const { return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height); }
};

// Reads member `name` whole, refusing one that claims more than `max_size`
// bytes before reading it.
qorm::Expected<std::vector<std::byte>, ViewerError> read_member(zip_t* zip, const std::string& name,
                                                                std::uint64_t max_size = kMaxMember) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(zip, name.c_str(), 0, &st) != 0) return qorm::unexpected(ViewerError(K::SogMemberMissing, name));
  // A member whose size is not recorded is refused like one that is too large, since the loop
  // below relies on st.size.
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > max_size) return qorm::unexpected(ViewerError(K::SogMemberTooLarge, name));
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip, name.c_str(), 0), zip_fclose);
  if (!file) return qorm::unexpected(ViewerError(K::SogMemberOpen, name, zip_strerror(zip)));
  // Deflate expands at most about 1032 times: a larger claim is false.
  if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > st.comp_size * 1100 + 1024) {
    return qorm::unexpected(ViewerError(K::SogMemberClaim, name, st.size, st.comp_size));
  }
  // The buffer grows with the data that actually arrives.
  std::vector<std::byte> out;
  std::size_t got = 0;
  while (got < st.size) {
    // Grows to at most 1 MiB past the data received, so a false size costs no more than that. A 3
    // MiB member read in full steps takes 1, 2, then 3 MiB.
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, got + (1u << 20))));
    const zip_int64_t n = zip_fread(file.get(), out.data() + got, out.size() - got);
    if (n < 0) return qorm::unexpected(ViewerError(K::SogMemberRead, name, zip_file_strerror(file.get())));
    // An early end is not an error yet; the size comparison after the loop reports it as
    // truncated.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  if (got != st.size) return qorm::unexpected(ViewerError(K::SogMemberTruncated, name));
  return out;
}

// Decodes image `name` and checks it has at least `count` pixels and at most
// `limit` (trailing pixels are allowed, an image far larger than its data
// needs is refused before it is decoded).
qorm::Expected<Image, ViewerError> read_image(zip_t* zip, const std::string& name, std::uint64_t count, std::uint64_t limit) {
  auto bytes = read_member(zip, name);
  if (!bytes) return qorm::unexpected(std::move(bytes).error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  Image image;
  // Takes only the dimensions from the header, so both pixel limits are applied before the RGBA
  // buffer is allocated.
  if (!WebPGetInfo(data, bytes->size(), &image.width, &image.height)) {
    return qorm::unexpected(ViewerError(K::SogImageNotWebp, name));
  }
  if (image.pixels() < count) {
    return qorm::unexpected(ViewerError(K::SogImageTooFewPixels, name, image.pixels(), count));
  }
  if (image.pixels() > limit) {
    return qorm::unexpected(ViewerError(K::SogImageTooLarge, name, image.width, image.height, count));
  }
  image.rgba.resize(static_cast<std::size_t>(image.pixels() * 4));
  // The stride is width * 4, meaning rows without padding, which pixel() depends on.
  if (!WebPDecodeRGBAInto(data, bytes->size(), image.rgba.data(), image.rgba.size(), image.width * 4)) {
    return qorm::unexpected(ViewerError(K::SogImageDecode, name));
  }
  return image;
}

// The float at `key` of `j` (a number), or an error naming `where`.
std::optional<ViewerError> numbers(const json& j, const char* key, std::size_t n, const std::string& where, std::vector<float>& out) {
  // The length must match exactly: codebooks are later indexed with a raw byte, and 256 entries
  // cover 0 to 255 without a range check.
  if (!j.is_object() || !j.contains(key) || !j[key].is_array() || j[key].size() != n) {
    return ViewerError(K::SogMetaNumbersShape, where, key, n);
  }
  out.clear();
  for (const auto& v : j[key]) {
    if (!v.is_number()) return ViewerError(K::SogMetaNumbersType, where, key);
    out.push_back(v.get<float>());
  }
  return std::nullopt;
}

std::optional<ViewerError> file_names(const json& j, const std::string& where, std::size_t n, std::vector<std::string>& out) {
  // Extra names are ignored, but n must be present because parse uses the first n entries
  // unchecked.
  if (!j.is_object() || !j.contains("files") || !j["files"].is_array() || j["files"].size() < n) {
    return ViewerError(K::SogMetaFilesShape, where, n);
  }
  out.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (!j["files"][i].is_string()) return ViewerError(K::SogMetaFilesType, where);
    out.push_back(j["files"][i].get<std::string>());
  }
  return std::nullopt;
}

// The deepest nesting of arrays and objects in the JSON text `text`, counted
// outside strings; stops counting once past `limit` (the parser is not run
// on such a text, so its depth never costs memory).
int json_depth(std::span<const std::byte> text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const std::byte b : text) {
    const char c = static_cast<char>(b);
    if (in_string) {
      // A character after a backslash is skipped, so an escaped quote does not end the string and
      // brackets inside it stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth is counted on opening: {"a":[1]} gives 2. When the limit is passed the result is
      // limit + 1, enough for the caller's comparison.
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      // Stopping at 0 keeps stray closing brackets from hiding nesting that follows them.
      depth = std::max(0, depth - 1);
    }
  }
  return deepest;
}

// Inverse of sign(x) * log(1 + |x|): 0 stays 0 and -2 becomes -(e^2 - 1), about -6.39.
float unlog(float n) { return std::copysign(std::exp(std::fabs(n)) - 1.0f, n); }

Result parse(std::span<const std::byte> bytes, std::uint64_t max_splats) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which it reads in place; bytes must stay valid as
  // long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return fail(ViewerError(K::SogArchiveSource));
  Archive archive;
  archive.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive.zip) {
    // Built before zip_error_fini, because the message text belongs to error. The source is freed
    // by hand here since only a successful open takes it over.
    ViewerError failure(K::SogNotZip, zip_error_strerror(&error));
    zip_source_free(source);
    zip_error_fini(&error);
    return fail(std::move(failure));
  }
  zip_error_fini(&error);

  auto meta_bytes = read_member(archive.zip, "meta.json", kMaxSogMeta);
  if (!meta_bytes) return fail(std::move(meta_bytes).error());
  // Has to precede json::parse, whose memory use grows with the nesting.
  if (json_depth(*meta_bytes, kMaxSogMetaDepth) > kMaxSogMetaDepth) {
    return fail(ViewerError(K::SogMetaTooDeep, kMaxSogMetaDepth));
  }
  // The final false turns off parse exceptions; malformed text gives a discarded value, tested
  // next.
  const json meta = json::parse(reinterpret_cast<const char*>(meta_bytes->data()),
                                reinterpret_cast<const char*>(meta_bytes->data() + meta_bytes->size()), nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) return fail(ViewerError(K::SogMetaNotObject));
  if (!meta.contains("version") || !meta["version"].is_number_integer()) {
    return fail(ViewerError(K::SogMetaNoVersion));
  }
  const auto version = meta["version"].get<std::int64_t>();
  if (version != 2 && version != 3) return fail(ViewerError(K::SogMetaVersion, version));
  // Only a non-negative integer passes, so -1 and 2.0 are both refused.
  if (!meta.contains("count") || !meta["count"].is_number_unsigned()) return fail(ViewerError(K::SogMetaCountType));
  const auto count = meta["count"].get<std::uint64_t>();
  if (count > kMaxSplats) return fail(ViewerError(K::SogMetaTooManySplats, count));
  if (count > max_splats) return fail(ViewerError(K::TooManySplats, count, max_splats));

  for (const char* key : {"means", "scales", "quats", "sh0"}) {
    if (!meta.contains(key) || !meta[key].is_object()) return fail(ViewerError(K::SogMetaPropertyMissing, key));
  }
  std::vector<float> mins, maxs, scale_book, dc_book, sh_book;
  std::vector<std::string> means_files, scale_files, quat_files, dc_files, sh_files;
  // All checks run while the list is built, and the first failure in list order is the one
  // reported.
  for (auto bad : {numbers(meta["means"], "mins", 3, "means", mins), numbers(meta["means"], "maxs", 3, "means", maxs),
                   numbers(meta["scales"], "codebook", 256, "scales", scale_book),
                   numbers(meta["sh0"], "codebook", 256, "sh0", dc_book), file_names(meta["means"], "means", 2, means_files),
                   file_names(meta["scales"], "scales", 1, scale_files), file_names(meta["quats"], "quats", 1, quat_files),
                   file_names(meta["sh0"], "sh0", 1, dc_files)}) {
    if (bad) return fail(std::move(*bad));
  }
  int sh_coefficients = 0;
  std::uint64_t palette = 0;
  if (meta.contains("shN")) {
    const json& shn = meta["shN"];
    if (!shn.is_object() || !shn.contains("bands") || !shn["bands"].is_number_unsigned() || !shn.contains("count") ||
        !shn["count"].is_number_unsigned()) {
      return fail(ViewerError(K::SogMetaShnShape));
    }
    const auto bands = shn["bands"].get<std::uint64_t>();
    if (bands < 1 || bands > 4) return fail(ViewerError(K::SogMetaShnBands, bands));
    constexpr std::array<int, 4> kCoefficients = {3, 8, 15, 24};
    // Equals (bands + 1)^2 - 1; the range check above keeps the index within 0 to 3.
    sh_coefficients = kCoefficients[bands - 1];
    palette = shn["count"].get<std::uint64_t>();
    if (palette < 1 || palette > (std::uint64_t{1} << 24)) return fail(ViewerError(K::SogMetaShnCount, palette));
    for (auto bad : {numbers(shn, "codebook", 256, "shN", sh_book), file_names(shn, "shN", 2, sh_files)}) {
      if (bad) return fail(std::move(*bad));
    }
  }

  // Twice the need plus a fixed allowance, so small scenes may still use padded images: 1000
  // splats allow 67,536 pixels.
  const std::uint64_t pixel_limit = 2 * count + 65536;
  std::array<Image, 5> images;
  // This order must match the structured binding that later names the images lower, upper, scales,
  // quats and dc.
  const std::array<const std::string*, 5> names = {&means_files[0], &means_files[1], &scale_files[0], &quat_files[0], &dc_files[0]};
  for (std::size_t k = 0; k < names.size(); ++k) {
    auto image = read_image(archive.zip, *names[k], count, pixel_limit);
    if (!image) return fail(std::move(image).error());
    images[k] = std::move(*image);
  }
  // The same pixel of every per-splat image belongs to the same splat.
  for (std::size_t k = 1; k < names.size(); ++k) {
    if (images[k].width != images[0].width || images[k].height != images[0].height) {
      return fail(ViewerError(K::SogImageSizeMismatch, *names[k], images[k].width, images[k].height, *names[0],
                              images[0].width, images[0].height));
    }
  }
  const auto& [lower, upper, scales, quats, dc] = images;
  Image centroids, labels;
  if (sh_coefficients) {
    // Each row holds 64 palette entries of sh_coefficients pixels, so 65 entries need 2 rows.
    const std::uint64_t rows = (palette + 63) / 64;
    // The minimum is 0 because width and height are checked separately below; the limit allows 64
    // spare rows.
    auto c = read_image(archive.zip, sh_files[0], 0, 64u * sh_coefficients * (rows + 64));
    if (!c) return fail(std::move(c).error());
    centroids = std::move(*c);
    if (static_cast<std::uint64_t>(centroids.width) < 64u * sh_coefficients || static_cast<std::uint64_t>(centroids.height) < rows) {
      return fail(ViewerError(K::SogPaletteImageSmall, sh_files[0], centroids.width, centroids.height, palette));
    }
    auto l = read_image(archive.zip, sh_files[1], count, pixel_limit);
    if (!l) return fail(std::move(l).error());
    labels = std::move(*l);
    // Labels are read with the same pixel index as the other per-splat images, so they need the
    // same dimensions.
    if (labels.width != lower.width || labels.height != lower.height) {
      return fail(ViewerError(K::SogImageSizeMismatch, sh_files[1], labels.width, labels.height, means_files[0],
                              lower.width, lower.height));
    }
  }

  qorm::log::get("brisa::gaussian")->info("Reading SOG format with {} Gaussians", count);
  Gaussians out;
  out.reserve(static_cast<std::size_t>(count));
  const float root_half = std::sqrt(0.5f);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Starts zeroed, so the normals, and the higher SH terms when there is no palette, remain 0.
    PlySplatRecord r;
    auto& f = r.values;
    const std::uint8_t* lo = lower.pixel(i);
    const std::uint8_t* hi = upper.pixel(i);
    const std::uint8_t* sc = scales.pixel(i);
    const std::uint8_t* d = dc.pixel(i);
    for (int a = 0; a < 3; ++a) {
      // Two 8-bit images form one 16-bit position: high 128 and low 0 give 32768 / 65535, about
      // 0.5.
      const float t = static_cast<float>((hi[a] << 8) | lo[a]) / 65535.0f;
      // Interpolation happens in the logarithmic range of mins and maxs; unlog comes last to
      // return to scene units.
      f[PlySplatRecord::kX + a] = unlog(mins[a] + (maxs[a] - mins[a]) * t);
      f[PlySplatRecord::kScale + a] = scale_book[sc[a]];
      f[PlySplatRecord::kFdc + a] = dc_book[d[a]];
    }
    // Version 3 stores opacity on a square-root scale that is full at 204: byte 102 gives 0.25,
    // and 204 or more gives 1.
    const float opacity = version == 2 ? d[3] / 255.0f : std::min(1.0f, (d[3] / 204.0f) * (d[3] / 204.0f));
    // Stored as a logit because to_gaussian applies the sigmoid.
    f[PlySplatRecord::kOpacity] = logit(opacity);

    const std::uint8_t* q = quats.pixel(i);
    float wxyz[4];
    if (version == 2) {
      // The fourth byte, 252 to 255, says which component was left out; a smaller one would make
      // largest negative.
      if (q[3] < 252) return fail(ViewerError(K::SogQuatMode, quat_files[0], i, q[3]));
      const int largest = q[3] - 252;
      float sum = 0.0f;
      for (int k = 0, c = 0; k < 4; ++k) {
        if (k == largest) continue;
        // Maps 0 to 255 onto -0.707 to 0.707, the widest range a component other than the largest
        // can have in a unit quaternion. c advances only for stored components.
        wxyz[k] = (q[c++] / 255.0f - 0.5f) * 2.0f * root_half;
        sum += wxyz[k] * wxyz[k];
      }
      // Rebuilt from unit length. The max keeps rounding from putting a negative number under the
      // root, and the positive root is enough because q and -q are the same rotation.
      wxyz[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    } else {
      // Byte 128 is 0 and 255 is 1.
      const float p[3] = {(q[0] - 128.0f) / 127.0f, (q[1] - 128.0f) / 127.0f, (q[2] - 128.0f) / 127.0f};
      const float rr = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      const float theta = 1.5707963267948966f * rr;
      // A zero vector would divide by zero; k = 0 gives the identity rotation instead. Bytes 255,
      // 128, 128 give rr = 1, so w is about 0 and x is 1, a half turn about x.
      const float k = rr > 0.0f ? std::sin(theta) / rr : 0.0f;
      wxyz[0] = std::cos(theta);
      for (int a = 0; a < 3; ++a) wxyz[1 + a] = p[a] * k;
    }
    for (int k = 0; k < 4; ++k) f[PlySplatRecord::kRot + k] = wxyz[k];

    if (sh_coefficients) {
      const std::uint8_t* l = labels.pixel(i);
      // Little-endian, two bytes in version 2 and three in version 3: bytes 1, 2, 0 make 1 + 512 =
      // 513.
      const std::uint64_t label = l[0] | (l[1] << 8) | (version == 2 ? 0 : (l[2] << 16));
      if (label >= palette) return fail(ViewerError(K::SogPaletteLabel, sh_files[1], i, label, palette));
      // The record has room for 15 coefficients per channel, so a fourth band is skipped, while
      // the pixel step below still counts all 24.
      for (int k = 0; k < std::min(sh_coefficients, 15); ++k) {
        // Label 130 with 15 coefficients starts at column 2 * 15 = 30 of row 2.
        const std::uint64_t u = (label % 64) * sh_coefficients + k;
        const std::uint64_t v = label / 64;
        const std::uint8_t* c = centroids.pixel(v * centroids.width + u);
        // One centroid pixel holds coefficient k for the three channels, each byte an index into
        // the codebook.
        for (int ch = 0; ch < 3; ++ch) set_rest(r, ch, k, sh_book[c[ch]]);
      }
    }
    out.push_back(to_gaussian(r));
  }
  return out;
}

}  // namespace

// Fewer than four bytes give false, so a short head can be passed in.
bool has_zip_signature(std::span<const std::byte> head) {
  return head.size() >= 4 && head[0] == std::byte{'P'} && head[1] == std::byte{'K'} && head[2] == std::byte{3} &&
         head[3] == std::byte{4};
}

qorm::Expected<Gaussians, ViewerError> parse_sog(std::span<const std::byte> bytes, std::uint64_t max_splats) {
  try {
    return parse(bytes, max_splats);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler must stay first or running out of
    // memory would be reported as a JSON error.
    return qorm::unexpected(ViewerError(ViewerError::Kind::OutOfMemory));
  } catch (const std::exception& e) {
    return fail(ViewerError(K::SogMetaJson, e.what()));
  }
}

}  // namespace brisa
