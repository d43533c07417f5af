// write_sog: SOG version 2, a zip archive (members stored, not deflated: the
// images are compressed already) of meta.json and lossless WebP images, in
// the layout PlayCanvas's own tools write and every SOG reader takes.
//
// [SECTION] Image size and pixels
// [SECTION] One-dimensional codebooks
// [SECTION] The SH palette
// [SECTION] Images and archive
// [SECTION] write_sog
//
// Splat i is pixel i of every per-splat image, row-major, in file order.
// - means_l / means_u: per axis the low and high byte of a 16-bit step
//   between meta mins and maxs of sign(p) ln(|p| + 1);
// - scales: per axis the index of the nearest of 256 log scales (a codebook
//   fitted to the scene);
// - quats: the smallest three of w, x, y, z as (v / sqrt 2 + 0.5) * 255 and
//   252 + the index of the largest (made positive) in alpha;
// - sh0: per channel the colour byte itself, an index into a codebook of the
//   256 f_dc values whose colours are those bytes' midpoints (colours come
//   back exactly), and the alpha byte as opacity x 255;
// - shN (when SH degree >= 1): a palette of at most 65536 SH vectors (see
//   build_palette; one entry per splat when the scene has no more), labels
//   in red (low byte) and green, and the palette as rows of 64 entries of
//   `coefficients` pixels, each pixel an index per channel into a codebook
//   fitted to the palette's values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <webp/encode.h>
#include <zip.h>

#include "brisa/scene/read_progress.h"
#include "brisa/scene/scene_writer.h"
#include "brisa/scene/splat_decode.h"

namespace brisa {
namespace {

using Result = qorm::Expected<std::monostate, std::string>;
Result fail(std::string text) { return qorm::unexpected(std::move(text)); }

// The largest side of a WebP image, and so the most splats one image holds.
constexpr std::uint64_t kMaxSide = 16383;
constexpr std::uint64_t kMaxSplatsInImage = kMaxSide * kMaxSide;
constexpr std::size_t kPaletteSize = 65536;  // labels are 16 bits in version 2
constexpr std::size_t kPaletteRow = 64;      // palette entries per row of shN_centroids
constexpr std::size_t kCodebookSize = 256;
// Values a codebook is fitted to (the rest are only looked up in it), and
// its refinement steps.
constexpr std::size_t kCodebookSample = 1 << 16;
constexpr int kCodebookIterations = 16;
constexpr std::size_t kBlockSplats = 1 << 16;  // splats packed between two checks for a cancel
// Log scales are kept within this range: a zero scale has none.
constexpr float kLogScaleLimit = 30.0f;

constexpr std::array<int, 4> kCoefficients = {0, 3, 8, 15};  // per channel, by SH degree

bool cancelled(const SceneWriteOptions& options) { return options.progress && options.progress->cancelled(); }
void count(const SceneWriteOptions& options, std::uint64_t splats) {
  if (options.progress) options.progress->add_done(splats);
}

// ============================================================================
// [SECTION] Image size and pixels
// ============================================================================

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width x height pixels, opaque black to start
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  std::uint8_t* pixel(std::size_t i) { return rgba.data() + 4 * i; }
};

// A near-square size holding `n` pixels (at least one: WebP has no empty
// image). Precondition: n <= kMaxSplatsInImage.
std::array<int, 2> image_size(std::uint64_t n) {
  std::uint64_t width = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
  width = std::min(width, kMaxSide);
  const std::uint64_t height = std::max<std::uint64_t>(1, (n + width - 1) / width);
  return {static_cast<int>(width), static_cast<int>(height)};
}

std::uint8_t clamp_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// sign(p) ln(|p| + 1): positions near the origin get the finer steps.
double log_position(float p) { return std::copysign(std::log1p(std::fabs(static_cast<double>(p))), static_cast<double>(p)); }

// ln s within +-kLogScaleLimit; a scale of 0, below 0 or not a number gives
// the lower limit.
float log_scale(float s) {
  const float l = std::log(s);
  return std::isnan(l) ? -kLogScaleLimit : std::clamp(l, -kLogScaleLimit, kLogScaleLimit);
}

// ============================================================================
// [SECTION] One-dimensional codebooks
// ============================================================================

// 256 values, ascending, fitted to `values` (finite): the distinct values
// themselves when there are no more than 256 (padded with the largest),
// else Lloyd's algorithm on a sample of kCodebookSample values.
std::vector<float> fit_codebook(const std::vector<float>& values) {
  // Drawn at random (with a fixed seed): an even stride would pick the
  // same axis or channel of interleaved values every time.
  std::vector<float> sample;
  if (values.size() <= kCodebookSample) {
    sample = values;
  } else {
    std::minstd_rand random(1);
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    sample.resize(kCodebookSample);
    for (float& v : sample) v = values[pick(random)];
  }
  std::vector<float> book(kCodebookSize, 0.0f);
  if (sample.empty()) return book;
  std::sort(sample.begin(), sample.end());
  std::vector<float> distinct(sample);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() <= kCodebookSize) {
    std::copy(distinct.begin(), distinct.end(), book.begin());
    std::fill(book.begin() + static_cast<std::ptrdiff_t>(distinct.size()), book.end(), distinct.back());
    return book;
  }
  // Half the entries at quantiles of the distinct values, half evenly over
  // their range: Lloyd's steps only move entries locally, and the even half
  // keeps sparse stretches of the range covered.
  const std::size_t half = kCodebookSize / 2;
  const float low = distinct.front(), high = distinct.back();
  for (std::size_t k = 0; k < half; ++k) {
    book[k] = distinct[(2 * k + 1) * distinct.size() / (2 * half)];
    book[half + k] = low + (high - low) * static_cast<float>(k) / static_cast<float>(half - 1);
  }
  std::sort(book.begin(), book.end());
  // Prefix sums turn each centroid's update into two binary searches.
  std::vector<double> prefix(sample.size() + 1, 0.0);
  for (std::size_t i = 0; i < sample.size(); ++i) prefix[i + 1] = prefix[i] + sample[i];
  for (int iteration = 0; iteration < kCodebookIterations; ++iteration) {
    std::vector<float> next = book;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < kCodebookSize; ++k) {
      std::size_t end = sample.size();
      if (k + 1 < kCodebookSize) {
        const float boundary = 0.5f * (book[k] + book[k + 1]);
        end = static_cast<std::size_t>(std::upper_bound(sample.begin() + static_cast<std::ptrdiff_t>(begin), sample.end(), boundary) - sample.begin());
      }
      if (end > begin) next[k] = static_cast<float>((prefix[end] - prefix[begin]) / static_cast<double>(end - begin));
      begin = end;
    }
    std::sort(next.begin(), next.end());
    if (next == book) break;
    book = std::move(next);
  }
  return book;
}

// The index of the entry of `book` (ascending) nearest to `v`.
std::uint8_t nearest(const std::vector<float>& book, float v) {
  const auto it = std::lower_bound(book.begin(), book.end(), v);
  if (it == book.begin()) return 0;
  if (it == book.end()) return static_cast<std::uint8_t>(book.size() - 1);
  const auto k = static_cast<std::size_t>(it - book.begin());
  return static_cast<std::uint8_t>(v - book[k - 1] <= book[k] - v ? k - 1 : k);
}

// ============================================================================
// [SECTION] The SH palette
// ============================================================================

struct Palette {
  std::size_t dims = 0;               // 3 x coefficients per entry, coefficient outer, channel inner
  std::vector<float> entries;         // entry e at [e * dims, (e + 1) * dims)
  std::vector<std::uint16_t> labels;  // per splat
  std::size_t size() const { return dims ? entries.size() / dims : 0; }
};

// The SH values of a splat, in the palette's order (coefficient outer,
// channel inner): Gaussian::sh holds them as 45 contiguous floats.
static_assert(sizeof(Gaussian::sh) == 45 * sizeof(float), "Gaussian::sh is 45 packed floats");
const float* sh_vector(const Gaussians& gaussians, std::uint32_t splat) {
  return reinterpret_cast<const float*>(gaussians[splat].sh.data());
}

// The splats' SH vectors as signed bytes (scaled so the largest magnitude
// is 127; a value that is not a finite number counts as 0), one row of
// `stride` bytes per splat (zero past `dims`: a fixed width lets the
// compiler vectorise the loops over a row), kept in the order of the splats
// they stand for: the palette's cuts read rows in sequence and move them
// with the splats, instead of fetching each Gaussian from wherever it lies.
struct ByteRows {
  std::size_t stride = 0;
  std::vector<std::int8_t> rows;
  std::vector<std::uint32_t> splats;  // row r stands for splat splats[r]
  const std::int8_t* row(std::size_t r) const { return rows.data() + r * stride; }
};

ByteRows byte_rows(const Gaussians& gaussians, std::size_t dims, std::size_t stride) {
  float largest = 0.0f;
  for (const Gaussian& g : gaussians) {
    const float* v = sh_vector(gaussians, static_cast<std::uint32_t>(&g - gaussians.data()));
    for (std::size_t d = 0; d < dims; ++d) {
      if (std::isfinite(v[d])) largest = std::max(largest, std::fabs(v[d]));
    }
  }
  const float scale = largest > 0.0f ? 127.0f / largest : 0.0f;
  ByteRows out;
  out.stride = stride;
  out.rows.assign(gaussians.size() * stride, 0);
  out.splats.resize(gaussians.size());
  for (std::size_t i = 0; i < gaussians.size(); ++i) {
    out.splats[i] = static_cast<std::uint32_t>(i);
    const float* v = sh_vector(gaussians, static_cast<std::uint32_t>(i));
    for (std::size_t d = 0; d < dims; ++d) {
      const float x = std::isfinite(v[d]) ? v[d] * scale : 0.0f;
      out.rows[i * stride + d] = static_cast<std::int8_t>(x + std::copysign(0.5f, x));  // rounded half away from 0
    }
  }
  return out;
}

template <std::size_t Stride>
std::int32_t distance2(const std::int8_t* a, const std::int8_t* b) {
  std::int32_t sum = 0;
  for (std::size_t d = 0; d < Stride; ++d) {
    const std::int32_t diff = a[d] - b[d];
    sum += diff * diff;
  }
  return sum;
}

// Splits the splats into at most kPaletteSize groups, each group's mean its
// palette entry: a group larger than the leaf size ceil(n / kPaletteSize) is
// cut at the median of its splats along the line between two far-apart
// members (found on a strided sample of at most kSearchSample of them).
// When the splats fit, every splat gets its own entry (exact); else a group
// whose byte rows are all equal is not cut further. Median cuts bound the depth
// to log2(kPaletteSize), each level one pass over the byte rows; no
// allocation per splat. Values that are not finite numbers count as 0.
template <std::size_t Stride>
Palette build_palette(const Gaussians& gaussians, int coefficients) {
  Palette palette;
  palette.dims = 3 * static_cast<std::size_t>(coefficients);
  const std::size_t dims = palette.dims;
  const std::size_t n = gaussians.size();
  palette.labels.assign(n, 0);
  // A group's rows are in buffers[depth % 2]; its halves go to the other
  // one, at the same places (live groups never overlap).
  std::array<ByteRows, 2> buffers = {byte_rows(gaussians, dims, Stride), ByteRows{}};
  buffers[1].stride = Stride;
  buffers[1].rows.resize(buffers[0].rows.size());
  buffers[1].splats.resize(n);
  std::vector<std::pair<std::int32_t, std::uint32_t>> keyed(n);  // (projection, row)
  const std::size_t leaf = std::max<std::size_t>(1, (n + kPaletteSize - 1) / kPaletteSize);
  constexpr std::size_t kSearchSample = 32;
  std::vector<std::size_t> sizes;  // per group, in label order
  std::array<std::int16_t, Stride> direction;

  struct Range {
    std::size_t begin, end;
    int depth;
  };
  std::vector<Range> pending = {{0, n, 0}};
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    const std::size_t size = r.end - r.begin;
    if (size == 0) continue;
    const ByteRows& rows = buffers[r.depth % 2];
    ByteRows& halves = buffers[(r.depth + 1) % 2];
    bool split = size > leaf;
    std::size_t from = r.begin, to = r.begin;
    if (split) {
      const std::size_t stride = std::max<std::size_t>(1, size / kSearchSample);
      std::int32_t far = 0;
      for (std::size_t i = r.begin; i < r.end; i += stride) {
        const std::int32_t d = distance2<Stride>(rows.row(r.begin), rows.row(i));
        if (d > far) far = d, from = i;
      }
      far = 0;
      for (std::size_t i = r.begin; i < r.end; i += stride) {
        const std::int32_t d = distance2<Stride>(rows.row(from), rows.row(i));
        if (d > far) far = d, to = i;
      }
      split = far > 0 || leaf == 1;
    }
    if (!split) {
      for (std::size_t i = r.begin; i < r.end; ++i) palette.labels[rows.splats[i]] = static_cast<std::uint16_t>(sizes.size());
      sizes.push_back(size);
      continue;
    }
    for (std::size_t d = 0; d < Stride; ++d) direction[d] = static_cast<std::int16_t>(rows.row(to)[d] - rows.row(from)[d]);
    for (std::size_t i = r.begin; i < r.end; ++i) {
      const std::int8_t* v = rows.row(i);
      std::int32_t key = 0;
      for (std::size_t d = 0; d < Stride; ++d) key += v[d] * direction[d];
      keyed[i] = {key, static_cast<std::uint32_t>(i)};
    }
    const std::size_t middle = r.begin + size / 2;
    const auto base = keyed.begin();
    std::nth_element(base + static_cast<std::ptrdiff_t>(r.begin), base + static_cast<std::ptrdiff_t>(middle),
                     base + static_cast<std::ptrdiff_t>(r.end));
    // The rows follow their splats into the two halves.
    for (std::size_t i = r.begin; i < r.end; ++i) {
      std::memcpy(halves.rows.data() + i * Stride, rows.row(keyed[i].second), Stride);
      halves.splats[i] = rows.splats[keyed[i].second];
    }
    pending.push_back({middle, r.end, r.depth + 1});
    pending.push_back({r.begin, middle, r.depth + 1});
  }

  // The means, in one pass over the splats in their order (reading them in
  // the groups' order would fetch each from far away).
  std::vector<double> sums(sizes.size() * dims, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const float* v = sh_vector(gaussians, static_cast<std::uint32_t>(i));
    double* sum = sums.data() + palette.labels[i] * dims;
    for (std::size_t d = 0; d < dims; ++d) sum[d] += std::isfinite(v[d]) ? v[d] : 0.0f;
  }
  palette.entries.resize(sums.size());
  for (std::size_t e = 0; e < sizes.size(); ++e) {
    for (std::size_t d = 0; d < dims; ++d) {
      palette.entries[e * dims + d] = static_cast<float>(sums[e * dims + d] / static_cast<double>(sizes[e]));
    }
  }
  return palette;
}

// ============================================================================
// [SECTION] Images and archive
// ============================================================================

// A zip archive built in memory; members are stored uncompressed.
class ZipBuilder {
 public:
  ZipBuilder() {
    zip_error_init(&error_);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (source_) {
      zip_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
      if (zip_) zip_source_keep(source_);  // kept past zip_close to read the result
    }
  }
  ~ZipBuilder() {
    if (zip_) zip_discard(zip_);
    if (source_) zip_source_free(source_);
    zip_error_fini(&error_);
  }
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  bool ok() const { return zip_ != nullptr; }

  // Adds member `name` holding `bytes`, which must stay alive until finish().
  Result add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    zip_source_t* member = zip_source_buffer(zip_, bytes.data(), bytes.size(), 0);
    if (!member) return fail(fmt::format("cannot add {} to the SOG archive: {}", name, zip_strerror(zip_)));
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(member);
      return fail(fmt::format("cannot add {} to the SOG archive: {}", name, zip_strerror(zip_)));
    }
    zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    return std::monostate{};
  }

  // Closes the archive and returns its bytes.
  qorm::Expected<std::vector<std::byte>, std::string> finish() {
    if (zip_close(zip_) != 0) return qorm::unexpected(fmt::format("cannot write the SOG archive: {}", zip_strerror(zip_)));
    zip_ = nullptr;
    if (zip_source_open(source_) != 0) return qorm::unexpected(std::string("cannot read back the SOG archive"));
    std::vector<std::byte> out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source_, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) out.reserve(static_cast<std::size_t>(st.size));
    std::array<std::byte, 1 << 16> chunk;
    for (;;) {
      const zip_int64_t got = zip_source_read(source_, chunk.data(), chunk.size());
      if (got < 0) {
        zip_source_close(source_);
        return qorm::unexpected(std::string("cannot read back the SOG archive"));
      }
      if (got == 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    zip_source_close(source_);
    return out;
  }

 private:
  zip_error_t error_;
  zip_source_t* source_ = nullptr;
  zip_t* zip_ = nullptr;
};

// Lossless, with the colour of transparent pixels kept (the simple
// WebPEncodeLosslessRGBA may change it, and sh0 keeps colour under an
// opacity of 0). Effort: method 1 of 0-6 at quality 20, about 60% of the
// time of the simple API's settings for some 10% more bytes on these
// noise-like images.
qorm::Expected<std::vector<std::uint8_t>, std::string> encode_webp(const Image& image, const std::string& name) {
  const auto failure = [&] { return qorm::unexpected(fmt::format("cannot encode the SOG image {}", name)); };
  WebPConfig config;
  if (!WebPConfigInit(&config)) return failure();
  config.lossless = 1;
  config.exact = 1;
  config.method = 1;
  config.quality = 20;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return failure();
  picture.use_argb = 1;
  picture.width = image.width;
  picture.height = image.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPPictureImportRGBA(&picture, image.rgba.data(), image.width * 4) && WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> out;
  if (ok) out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) return failure();
  return out;
}

nlohmann::ordered_json numbers(const std::vector<float>& values) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const float v : values) out.push_back(v);
  return out;
}

// ============================================================================
// [SECTION] write_sog
// ============================================================================

Result write(const Gaussians& gaussians, const SceneWriteOptions& options, ByteSink& sink) {
  const std::uint64_t n = gaussians.size();
  if (n > kMaxSplatsInImage) {
    return fail(fmt::format("SOG holds at most {} splats (images of {} x {} pixels); the scene has {}", kMaxSplatsInImage,
                            kMaxSide, kMaxSide, n));
  }
  const int degree = std::clamp(options.sh_degree, 0, 3);
  const int coefficients = kCoefficients[degree];
  const bool with_sh = coefficients > 0 && n > 0;
  // Counted per splat and piece: the packing pass, the SH palette, then each
  // image encoded.
  const std::uint64_t pieces = with_sh ? 9 : 6;
  if (options.progress) options.progress->set_total(pieces * n);

  // Positions' range and the scale codebook come from the whole scene.
  std::array<double, 3> mins = {0, 0, 0}, maxs = {0, 0, 0};
  std::vector<float> log_scales;
  log_scales.reserve(static_cast<std::size_t>(3 * n));
  for (std::size_t i = 0; i < n; ++i) {
    const Gaussian& g = gaussians[i];
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(g.position[a])) {
        return fail(fmt::format("SOG cannot hold splat {}: its position is not a finite number", i));
      }
      const double p = log_position(g.position[a]);
      mins[a] = i == 0 ? p : std::min(mins[a], p);
      maxs[a] = i == 0 ? p : std::max(maxs[a], p);
      log_scales.push_back(log_scale(g.scale[a]));
    }
  }
  if (cancelled(options)) return fail(kCancelledText);
  const std::vector<float> scale_book = fit_codebook(log_scales);
  std::vector<float> colour_book(kCodebookSize);
  for (std::size_t c = 0; c < kCodebookSize; ++c) {
    colour_book[c] = splat_decode::dc_from_colour((static_cast<float>(c) + 0.5f) / 255.0f);
  }

  const auto [width, height] = image_size(n);
  Image lower(width, height), upper(width, height), scales(width, height), quats(width, height), sh0(width, height);
  const float to_byte = 255.0f / std::sqrt(2.0f);
  for (std::size_t start = 0; start < n; start += kBlockSplats) {
    if (cancelled(options)) return fail(kCancelledText);
    const std::size_t end = std::min<std::size_t>(n, start + kBlockSplats);
    for (std::size_t i = start; i < end; ++i) {
      const Gaussian& g = gaussians[i];
      for (int a = 0; a < 3; ++a) {
        const double range = maxs[a] - mins[a];
        const double t = range > 0 ? (log_position(g.position[a]) - mins[a]) / range : 0.0;
        const auto step = static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 65535.0));
        lower.pixel(i)[a] = static_cast<std::uint8_t>(step & 255);
        upper.pixel(i)[a] = static_cast<std::uint8_t>(step >> 8);
        scales.pixel(i)[a] = nearest(scale_book, log_scales[3 * i + a]);
        sh0.pixel(i)[a] = g.color[a];
      }
      sh0.pixel(i)[3] = g.color[3];

      // w, x, y, z, normalised, the largest made positive and dropped.
      std::array<float, 4> q = {g.rotation[3], g.rotation[0], g.rotation[1], g.rotation[2]};
      const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      if (!(norm > 0.0f) || !std::isfinite(norm)) q = {1.0f, 0.0f, 0.0f, 0.0f};
      else for (float& v : q) v /= norm;
      int largest = 0;
      for (int k = 1; k < 4; ++k) {
        if (std::fabs(q[k]) > std::fabs(q[largest])) largest = k;
      }
      const float sign = q[largest] < 0.0f ? -1.0f : 1.0f;
      std::uint8_t* p = quats.pixel(i);
      for (int k = 0, c = 0; k < 4; ++k) {
        if (k != largest) p[c++] = clamp_byte((sign * q[k] * to_byte) + 127.5f);
      }
      p[3] = static_cast<std::uint8_t>(252 + largest);
    }
    count(options, end - start);
  }
  log_scales = {};

  nlohmann::ordered_json meta;
  meta["version"] = 2;
  meta["asset"] = {{"generator", "qorm"}};
  meta["count"] = n;
  meta["means"] = {{"mins", mins}, {"maxs", maxs}, {"files", {"means_l.webp", "means_u.webp"}}};
  meta["scales"] = {{"codebook", numbers(scale_book)}, {"files", {"scales.webp"}}};
  meta["quats"] = {{"files", {"quats.webp"}}};
  meta["sh0"] = {{"codebook", numbers(colour_book)}, {"files", {"sh0.webp"}}};

  struct Member {
    std::string name;
    const Image* image;
  };
  std::vector<Member> members = {{"means_l.webp", &lower}, {"means_u.webp", &upper}, {"scales.webp", &scales},
                                 {"quats.webp", &quats}, {"sh0.webp", &sh0}};

  std::unique_ptr<Image> centroids, labels;
  if (with_sh) {
    if (cancelled(options)) return fail(kCancelledText);
    const Palette palette = coefficients == 3   ? build_palette<16>(gaussians, coefficients)
                            : coefficients == 8 ? build_palette<32>(gaussians, coefficients)
                                                : build_palette<48>(gaussians, coefficients);
    const std::vector<float> sh_book = fit_codebook(palette.entries);
    const std::size_t rows = (palette.size() + kPaletteRow - 1) / kPaletteRow;
    centroids = std::make_unique<Image>(static_cast<int>(kPaletteRow) * coefficients, static_cast<int>(rows));
    for (std::size_t e = 0; e < palette.size(); ++e) {
      for (int k = 0; k < coefficients; ++k) {
        const std::size_t column = (e % kPaletteRow) * static_cast<std::size_t>(coefficients) + static_cast<std::size_t>(k);
        std::uint8_t* px = centroids->pixel((e / kPaletteRow) * static_cast<std::size_t>(centroids->width) + column);
        for (int c = 0; c < 3; ++c) px[c] = nearest(sh_book, palette.entries[e * palette.dims + 3 * k + c]);
      }
    }
    labels = std::make_unique<Image>(width, height);
    for (std::size_t i = 0; i < n; ++i) {
      labels->pixel(i)[0] = static_cast<std::uint8_t>(palette.labels[i] & 255);
      labels->pixel(i)[1] = static_cast<std::uint8_t>(palette.labels[i] >> 8);
    }
    meta["shN"] = {{"count", palette.size()},
                   {"bands", static_cast<unsigned>(degree)},
                   {"codebook", numbers(sh_book)},
                   {"files", {"shN_centroids.webp", "shN_labels.webp"}}};
    members.push_back({"shN_centroids.webp", centroids.get()});
    members.push_back({"shN_labels.webp", labels.get()});
    count(options, n);
  }

  const std::string meta_text = meta.dump();
  const std::vector<std::uint8_t> meta_bytes(meta_text.begin(), meta_text.end());
  std::vector<std::vector<std::uint8_t>> encoded;
  encoded.reserve(members.size());
  for (const Member& m : members) {
    if (cancelled(options)) return fail(kCancelledText);
    auto bytes = encode_webp(*m.image, m.name);
    if (!bytes) return fail(std::move(bytes).error());
    encoded.push_back(std::move(*bytes));
    count(options, n);
  }
  if (cancelled(options)) return fail(kCancelledText);

  ZipBuilder zip;
  if (!zip.ok()) return fail("cannot start the SOG archive");
  if (auto added = zip.add("meta.json", meta_bytes); !added) return added;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (auto added = zip.add(members[k].name, encoded[k]); !added) return added;
  }
  auto archive = zip.finish();
  if (!archive) return fail(std::move(archive).error());
  return sink.write(*archive);
}

}  // namespace

Result write_sog(const Gaussians& gaussians, const SceneWriteOptions& options, ByteSink& sink) {
  try {
    return write(gaussians, options, sink);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to write the SOG file");
  }
}

}  // namespace brisa
