// The splat render stage on the headless device: isolated splats of known
// pixel size fitted for their drawn Gaussian; whole images compared pixel by
// pixel with the projected 3D Gaussian, its base colour plus spherical
// harmonics, blended "over" the cleared background; draw order, SH degrees of
// files, degenerate splats and empty scenes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/scene/half.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/buffered_reader.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/ply_splat_reader.h"
#include "gpu_fixture.h"

namespace brisa {
namespace {

using Mat4 = std::array<float, 16>;  // column-major
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

constexpr float kPi = 3.14159265358979f;

Mat4 view_matrix(float yaw, std::array<float, 3> translation) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  // Rotation about y, then the translation column.
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, translation[0], translation[1], translation[2], 1};
}

std::array<double, 4> mul(const Mat4& m, const std::array<double, 4>& v) {
  std::array<double, 4> r{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r[row] += double(m[col * 4 + row]) * v[col];
  return r;
}

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Mat3 transpose(const Mat3& a) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
  return r;
}

// What one splat stands for on screen, worked out on the CPU from its packed
// record (identity model transform, splat mode, degree 3, size 1): the 3D
// Gaussian carried through the camera's projection to a 2D Gaussian in
// pixels, widened by the 0.3 px^2 anti-aliasing term and cut 8 squared
// standard deviations out, with the base colour plus spherical harmonics.
struct SplatFootprint {
  std::array<double, 2> centre_px;     // viewport pixels, y up from the bottom edge
  std::array<double, 3> cov_px;        // xx, xy, yy of the 2D Gaussian in pixels^2
  std::array<double, 3> rgb;
  double alpha;
  bool drawn;  // the 2D covariance is positive definite

  // Squared Mahalanobis distance of the centre of pixel (x, y).
  double distance2(std::uint32_t x, std::uint32_t y, const CameraRecord& cam) const {
    const double dx = x + 0.5 - centre_px[0];
    const double dy = cam.size[1] - (y + 0.5) - centre_px[1];
    const double det = cov_px[0] * cov_px[2] - cov_px[1] * cov_px[1];
    return (cov_px[2] * dx * dx - 2 * cov_px[1] * dx * dy + cov_px[0] * dy * dy) / det;
  }

  // alpha * exp(-m^2 / 2) at pixel (x, y), or nothing beyond m^2 = 8.
  std::optional<double> alpha_at(std::uint32_t x, std::uint32_t y, const CameraRecord& cam) const {
    if (!drawn) return std::nullopt;
    const double m2 = distance2(x, y, cam);
    if (m2 > 8) return std::nullopt;
    return alpha * std::exp(-m2 / 2);
  }
};

SplatFootprint footprint(const PackedGaussian& g, const CameraRecord& cam) {
  SplatFootprint f{};
  const std::array<double, 4> p{g.position[0], g.position[1], g.position[2], 1};
  const auto t = mul(cam.view, p);  // camera space, looking down -z
  // Pinhole: u = fx * x / -z, v = fy * y / -z pixels from the viewport centre.
  const double fx = cam.proj[0] * cam.size[0] / 2, fy = cam.proj[5] * cam.size[1] / 2;
  f.centre_px = {cam.size[0] / 2 + fx * t[0] / -t[2], cam.size[1] / 2 + fy * t[1] / -t[2]};

  double cov[6];
  for (int i = 0; i < 6; ++i) cov[i] = half_to_float(g.cov3d[i]);
  const Mat3 sigma{{{cov[0], cov[1], cov[2]}, {cov[1], cov[3], cov[4]}, {cov[2], cov[4], cov[5]}}};
  Mat3 w{};  // world to camera rotation
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) w[r][c] = cam.view[c * 4 + r];
  // Derivatives of (u, v) by the camera-space position at the splat's centre.
  const double z = t[2];
  const Mat3 jacobian{{{-fx / z, 0, fx * t[0] / (z * z)}, {0, -fy / z, fy * t[1] / (z * z)}, {0, 0, 0}}};
  const Mat3 jw = mul(jacobian, w);
  const Mat3 c2 = mul(mul(jw, sigma), transpose(jw));
  f.cov_px = {c2[0][0] + 0.3, c2[0][1], c2[1][1] + 0.3};
  f.drawn = f.cov_px[0] > 0 && f.cov_px[0] * f.cov_px[2] - f.cov_px[1] * f.cov_px[1] > 0;

  // Colour: base plus spherical harmonics along the camera-to-splat direction.
  Mat3 rv = w;
  const Vec3 tv{cam.view[12], cam.view[13], cam.view[14]};
  Vec3 cam_pos{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) cam_pos[i] -= rv[k][i] * tv[k];
  Vec3 dir{p[0] - cam_pos[0], p[1] - cam_pos[1], p[2] - cam_pos[2]};
  const double dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  const double x = dir[0] / dl, y = dir[1] / dl, zd = dir[2] / dl;
  const double lo = half_to_float(g.sh_min), hi = half_to_float(g.sh_max);
  auto sh = [&](int k, int ch) { return lo + g.sh[(k - 1) * 3 + ch] / 255.0 * (hi - lo); };
  const double xx = x * x, yy = y * y, zz = zd * zd;
  for (int ch = 0; ch < 3; ++ch) {
    double v = g.color[ch] / 255.0;
    v += 0.4886025 * (-sh(1, ch) * y + sh(2, ch) * zd - sh(3, ch) * x);
    v += 1.0925484 * x * y * sh(4, ch) - 1.0925484 * y * zd * sh(5, ch) + 0.3153916 * (2 * zz - xx - yy) * sh(6, ch) -
         1.0925484 * x * zd * sh(7, ch) + 0.5462742 * (xx - yy) * sh(8, ch);
    v += -0.5900436 * y * (3 * xx - yy) * sh(9, ch) + 2.8906114 * x * y * zd * sh(10, ch) -
         0.4570458 * y * (4 * zz - xx - yy) * sh(11, ch) + 0.3731763 * zd * (2 * zz - 3 * xx - 3 * yy) * sh(12, ch) -
         0.4570458 * x * (4 * zz - xx - yy) * sh(13, ch) + 1.4453057 * zd * (xx - yy) * sh(14, ch) -
         0.5900436 * x * (xx - 3 * yy) * sh(15, ch);
    f.rgb[ch] = std::max(v, 0.0);
  }
  f.alpha = g.color[3] / 255.0;
  return f;
}

std::array<double, 3> background() {
  return {testing::kBackground[0] / 255.0, testing::kBackground[1] / 255.0, testing::kBackground[2] / 255.0};
}

// rgb over dst with coverage alpha.
std::array<double, 3> over(const std::array<double, 3>& rgb, double alpha, const std::array<double, 3>& dst) {
  return {rgb[0] * alpha + dst[0] * (1 - alpha), rgb[1] * alpha + dst[1] * (1 - alpha),
          rgb[2] * alpha + dst[2] * (1 - alpha)};
}

Gaussian make_splat(std::array<float, 3> pos, std::array<float, 4> quat, std::array<float, 3> scale,
                    std::array<std::uint8_t, 4> color, float sh_amplitude) {
  Gaussian g{};
  g.position = pos;
  g.rotation = quat;
  g.scale = scale;
  g.color = color;
  for (int k = 0; k < 15; ++k)
    for (int ch = 0; ch < 3; ++ch) g.sh[k][ch] = sh_amplitude * std::sin(1.7f * k + 2.3f * ch + 0.4f);
  return g;
}

std::array<float, 4> axis_angle(std::array<float, 3> axis, float angle) {
  const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float s = std::sin(angle / 2) / n;
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

class RenderTest : public testing::GpuFixture {
 protected:
  // Compares every pixel with the composite of `splats` drawn in the given
  // (back-to-front) order; pixels on the cut-off rim of any splat are skipped.
  // Returns how many pixels a splat covered.
  int expect_image(const testing::Image& image, const std::vector<SplatFootprint>& back_to_front,
                   const CameraRecord& cam) {
    int covered = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        std::array<double, 3> want = background();
        bool rim = false, any = false;
        for (const SplatFootprint& f : back_to_front) {
          const auto alpha = f.alpha_at(x, y, cam);
          if (f.drawn && std::abs(f.distance2(x, y, cam) - 8) < 0.2) rim = true;
          if (alpha) {
            want = over(f.rgb, *alpha, want);
            any = true;
          }
        }
        if (rim) continue;
        covered += any;
        const auto got = image.at(x, y);
        for (int ch = 0; ch < 3; ++ch) {
          const double expected = std::round(std::clamp(want[ch], 0.0, 1.0) * 255);
          if (std::abs(got[ch] - expected) > 2) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << got[ch] << ", expected "
                          << expected;
            return covered;
          }
        }
        if (got[3] != 255) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") alpha " << got[3];
          return covered;
        }
      }
    }
    return covered;
  }

  void expect_background_only(const testing::Image& image) {
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x)
        ASSERT_EQ(image.at(x, y), (std::array<int, 4>{13, 13, 20, 255})) << "pixel (" << x << ", " << y << ")";
  }
};

struct SingleSplatCase {
  const char* name;
  Gaussian splat;
  Mat4 view;
};

TEST_F(RenderTest, SingleSplatMatchesTheClosedForm) {
  const SingleSplatCase cases[] = {
      {"rotated, off-centre, view-dependent colour",
       make_splat({0.4f, -0.3f, -4.0f}, axis_angle({0.3f, 0.5f, 0.8f}, 0.9f), {0.3f, 0.6f, 0.2f}, {200, 120, 60, 220},
                  0.08f),
       view_matrix(0.15f, {0.2f, -0.1f, -0.5f})},
      {"axis-aligned, taller than wide",
       make_splat({0, 0, -4}, {0, 0, 0, 1}, {0.2f, 0.5f, 0.1f}, {90, 200, 140, 255}, 0), testing::identity_matrix()},
      {"axis-aligned, wider than tall (no off-diagonal term)",
       make_splat({0, 0, -4}, {0, 0, 0, 1}, {0.55f, 0.2f, 0.1f}, {240, 200, 40, 180}, 0.05f),
       testing::identity_matrix()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto viewer = create_viewer({c.splat});
    ASSERT_TRUE(viewer) << viewer.error().message();
    const CameraRecord cam = testing::make_camera(c.view, 50 * kPi / 180, 81, 61);
    const testing::Image image = render(*viewer, cam);
    const SplatFootprint f = footprint(pack_gaussian(c.splat), cam);
    ASSERT_TRUE(f.drawn);
    // A real footprint: hundreds of pixels, not a dot or the whole view.
    const int covered = expect_image(image, {f}, cam);
    EXPECT_GT(covered, 200);
    EXPECT_LT(covered, 81 * 61 / 2);
  }
}

// Fits log(alpha) = c0 + c1 x + c2 y + c3 x^2 + c4 xy + c5 y^2 to the drawn
// coverage of one white splat within `half_window` pixels of `centre`
// (viewport pixels, y up from the bottom edge), weighted by
// alpha^2 against the 8-bit rounding, and returns the Gaussian it describes.
struct FittedGaussian {
  double sigma_major, sigma_minor;  // pixels
  double angle;                     // of the major axis from +x towards +y (y up), radians
  std::array<double, 2> offset;     // of the fitted centre from `centre`, pixels
};

std::optional<FittedGaussian> fit_gaussian(const testing::Image& image, std::array<double, 2> centre, int half_window) {
  std::array<std::array<double, 7>, 6> normal{};  // 6 x 6 normal equations, right-hand side last
  const double bg = testing::kBackground[0];
  const int row = int(image.height - centre[1]);
  for (int y = row - half_window; y <= row + half_window; ++y) {
    for (int x = int(centre[0]) - half_window; x <= int(centre[0]) + half_window; ++x) {
      if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) return std::nullopt;
      const double a = (image.at(x, y)[0] - bg) / (255 - bg);
      if (a < 0.02) continue;
      const double dx = x + 0.5 - centre[0], dy = image.height - (y + 0.5) - centre[1];
      const std::array<double, 6> basis{1, dx, dy, dx * dx, dx * dy, dy * dy};
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) normal[i][j] += a * a * basis[i] * basis[j];
        normal[i][6] += a * a * basis[i] * std::log(a);
      }
    }
  }
  for (int col = 0; col < 6; ++col) {  // Gauss-Jordan with partial pivoting
    int pivot = col;
    for (int r = col + 1; r < 6; ++r)
      if (std::abs(normal[r][col]) > std::abs(normal[pivot][col])) pivot = r;
    std::swap(normal[col], normal[pivot]);
    if (std::abs(normal[col][col]) < 1e-12) return std::nullopt;
    for (int r = 0; r < 6; ++r) {
      if (r == col) continue;
      const double k = normal[r][col] / normal[col][col];
      for (int c = col; c < 7; ++c) normal[r][c] -= k * normal[col][c];
    }
  }
  std::array<double, 6> c{};
  for (int i = 0; i < 6; ++i) c[i] = normal[i][6] / normal[i][i];
  // log(alpha) = const - (d - m)^T Q (d - m) / 2 with Q the inverse covariance.
  const double qxx = -2 * c[3], qxy = -c[4], qyy = -2 * c[5];
  const double det = qxx * qyy - qxy * qxy;
  if (!(qxx > 0 && det > 0)) return std::nullopt;
  const double sxx = qyy / det, sxy = -qxy / det, syy = qxx / det;  // covariance
  const double mid = (sxx + syy) / 2, radius = std::hypot((sxx - syy) / 2, sxy);
  FittedGaussian f;
  f.sigma_major = std::sqrt(mid + radius);
  f.sigma_minor = std::sqrt(mid - radius);
  f.angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  f.offset = {sxx * c[1] + sxy * c[2], sxy * c[1] + syy * c[2]};
  return f;
}

TEST_F(RenderTest, IsolatedSplatsAreDrawnWithTheirPixelSigma) {
  // Flat splats (no depth extent) facing the camera project to exactly their
  // scale times focal / depth, wherever they sit in the view. Each is white,
  // opaque and alone in its cell; the drawn coverage must be the Gaussian of
  // that sigma, widened only by the 0.3 px^2 anti-aliasing term, on both axes.
  struct Case {
    double sigma_x, sigma_y;  // designed, pixels, along the splat's own axes
    double angle_deg;         // turn of the splat about the view axis
  };
  const Case cases[] = {{1, 1, 0},  {2, 2, 0},   {3, 1.5, 0},  {5, 5, 0},   {9, 4, 0},
                        {1.5, 7, 0}, {6, 2.5, 30}, {4, 8, 60},  {2.5, 6, -45}};
  constexpr int kCell = 70, kColumns = 3, kRows = 3;
  constexpr std::uint32_t kSize = kCell * kColumns;
  const float fov = 50 * kPi / 180;
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), fov, kSize, kCell * kRows);
  const double focal = (kCell * kRows / 2.0) / std::tan(fov / 2);  // pixels
  const double depth = 5;

  Gaussians splats;
  std::vector<std::array<double, 2>> centres;  // pixels, y up
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Cell centres fall on pixel centres.
    const std::array<double, 2> centre{(i % kColumns) * kCell + kCell / 2 + 0.5,
                                       (i / kColumns) * kCell + kCell / 2 + 0.5};
    centres.push_back(centre);
    const float x = float((centre[0] - kSize / 2.0) * depth / focal);
    const float y = float((centre[1] - kCell * kRows / 2.0) * depth / focal);
    const float half_turn = float(c.angle_deg * kPi / 360);
    splats.push_back(make_splat({x, y, float(-depth)}, {0, 0, std::sin(half_turn), std::cos(half_turn)},
                                {float(c.sigma_x * depth / focal), float(c.sigma_y * depth / focal), 1e-5f},
                                {255, 255, 255, 255}, 0));
  }
  auto viewer = create_viewer(splats);
  ASSERT_TRUE(viewer) << viewer.error().message();
  const testing::Image image = render(*viewer, cam);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("sigma " + std::to_string(c.sigma_x) + " x " + std::to_string(c.sigma_y) + ", turned " +
                 std::to_string(c.angle_deg));
    const auto fitted = fit_gaussian(image, centres[i], kCell / 2 - 1);
    ASSERT_TRUE(fitted);
    const double want_major = std::sqrt(std::max(c.sigma_x, c.sigma_y) * std::max(c.sigma_x, c.sigma_y) + 0.3);
    const double want_minor = std::sqrt(std::min(c.sigma_x, c.sigma_y) * std::min(c.sigma_x, c.sigma_y) + 0.3);
    EXPECT_NEAR(fitted->sigma_major / want_major, 1.0, 0.02) << fitted->sigma_major;
    EXPECT_NEAR(fitted->sigma_minor / want_minor, 1.0, 0.02) << fitted->sigma_minor;
    EXPECT_LT(std::hypot(fitted->offset[0], fitted->offset[1]), 0.1);
    if (c.sigma_x != c.sigma_y) {
      // The major axis turns with the splat (y up in both).
      const double major_deg = c.angle_deg + (c.sigma_y > c.sigma_x ? 90 : 0);
      double diff = std::fmod(fitted->angle * 180 / kPi - major_deg, 180.0);
      if (diff > 90) diff -= 180;
      if (diff < -90) diff += 180;
      EXPECT_NEAR(diff, 0, 1.0);
    }
  }
}

TEST_F(RenderTest, WiderThanTallSplatIsDrawnAlongX) {
  // The principal axis of an axis-aligned wide splat is x: its footprint is
  // wide, not tall (nor missing).
  auto viewer = create_viewer({make_splat({0, 0, -4}, {0, 0, 0, 1}, {0.6f, 0.15f, 0.1f}, {255, 255, 255, 255}, 0)});
  ASSERT_TRUE(viewer) << viewer.error().message();
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, 81, 81);
  const testing::Image image = render(*viewer, cam);
  auto lit = [&](std::uint32_t x, std::uint32_t y) { return image.at(x, y)[0] > 40; };
  int row = 0, column = 0;
  for (std::uint32_t i = 0; i < 81; ++i) {
    row += lit(i, 40);
    column += lit(40, i);
  }
  EXPECT_GT(row, 2 * column) << "row " << row << ", column " << column;
}

TEST_F(RenderTest, OverlappingSplatsCompositeBackToFront) {
  // The near red splat comes first in the scene; the sort must draw the far
  // blue one first for red to end up on top.
  const Gaussian near_red = make_splat({0.1f, 0, -3}, {0, 0, 0, 1}, {0.4f, 0.4f, 0.1f}, {230, 20, 20, 160}, 0);
  const Gaussian far_blue = make_splat({-0.1f, 0.05f, -5}, {0, 0, 0, 1}, {0.6f, 0.6f, 0.1f}, {20, 40, 230, 160}, 0);
  auto viewer = create_viewer({near_red, far_blue});
  ASSERT_TRUE(viewer) << viewer.error().message();
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, 65, 65);
  const testing::Image image = render(*viewer, cam);
  const int covered =
      expect_image(image, {footprint(pack_gaussian(far_blue), cam), footprint(pack_gaussian(near_red), cam)}, cam);
  EXPECT_GT(covered, 500);
  // Red over blue at the centre, clearly.
  const auto centre = image.at(32, 32);
  EXPECT_GT(centre[0], centre[2] + 40);
}

// A binary little-endian splat file whose vertices carry `rest_per_channel`
// higher-order SH coefficients per channel ("f_rest_*", red's first), taken
// from `sh` (coefficient k + 1 of channel ch is sh(i, k, ch) for splat i).
template <class Sh>
std::string splat_file(const std::vector<std::array<float, 3>>& positions, int rest_per_channel, Sh sh) {
  std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(positions.size()) + "\n";
  std::vector<std::string> names{"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2"};
  for (int k = 0; k < 3 * rest_per_channel; ++k) names.push_back("f_rest_" + std::to_string(k));
  for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"}) names.push_back(n);
  for (const auto& n : names) text += "property float " + n + "\n";
  text += "end_header\n";
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::vector<float> v{positions[i][0], positions[i][1], positions[i][2], 0.3f, -0.2f, 0.1f};
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < rest_per_channel; ++k) v.push_back(sh(i, k, ch));
    for (float f : {1.5f, std::log(0.3f), std::log(0.25f), std::log(0.2f), 1.0f, 0.1f, 0.2f, 0.3f}) v.push_back(f);
    text.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
  }
  return text;
}

Gaussians parse_splats(const std::string& bytes) {
  MemorySource source(bytes);
  BufferedReader reader(source);
  auto splats = parse_splat_ply(reader);
  EXPECT_TRUE(splats) << splats.error().message();
  return splats ? *splats : Gaussians{};
}

TEST_F(RenderTest, FilesOfSceneAtDegreeOneAndThreeDrawTheSameImage) {
  // The same scene written with its degree-1 coefficients only, and at
  // degree 3 with the higher bands zero; each channel has its own values.
  const std::vector<std::array<float, 3>> positions{{-0.6f, 0.3f, -4}, {0.5f, -0.2f, -3.5f}, {0.1f, 0.4f, -5}};
  auto degree1 = [](std::size_t i, int k, int ch) { return 0.35f * std::sin(1.3f * k + 2.1f * ch + 0.7f * i + 0.2f); };
  auto degree3 = [&](std::size_t i, int k, int ch) { return k < 3 ? degree1(i, k, ch) : 0.0f; };
  auto none = [](std::size_t, int, int) { return 0.0f; };
  const CameraRecord cam =
      testing::make_camera(view_matrix(0.3f, {0.3f, 0.1f, -0.4f}), 50 * kPi / 180, 72, 54);
  auto draw = [&](const std::string& file) {
    auto viewer = create_viewer(parse_splats(file));
    EXPECT_TRUE(viewer) << viewer.error().message();
    return viewer ? render(*viewer, cam).rgba : std::vector<std::uint8_t>{};
  };
  const auto at_degree1 = draw(splat_file(positions, 3, degree1));
  const auto at_degree3 = draw(splat_file(positions, 15, degree3));
  const auto at_degree0 = draw(splat_file(positions, 0, none));
  ASSERT_FALSE(at_degree1.empty());
  EXPECT_EQ(at_degree1, at_degree3);
  // The coefficients do show: without them the picture differs.
  EXPECT_NE(at_degree1, at_degree0);
}

TEST_F(RenderTest, SplatWithNegativeSecondEigenvalueIsNotDrawn) {
  const Gaussian splat = make_splat({0, 0, -4}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.1f}, {255, 255, 255, 255}, 0);
  auto viewer = create_viewer({splat});
  ASSERT_TRUE(viewer) << viewer.error().message();
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, 33, 33);
  const testing::Image before = render(*viewer, cam);
  EXPECT_GT(before.at(16, 16)[0], 200) << "the valid splat is drawn";

  // Covariance [[1, 2, 0], [2, 1, 0], [0, 0, 1]] (eigenvalues 3, -1, 1): its
  // projection has lambda2 < 0.
  PackedGaussian bad = pack_gaussian(splat);
  const std::uint16_t one = 0x3C00, two = 0x4000, zero = 0;
  bad.cov3d = {one, two, zero, one, zero, one};
  write(viewer->buffers().gaussians.get(), &bad, sizeof bad);
  ASSERT_FALSE(footprint(bad, cam).drawn);
  expect_background_only(render(*viewer, cam));
}

// A hit query counts the fragments drawn within a pixel of its point, so it
// shows where a splat's quad ends: where its alpha falls below 1/255, and
// nowhere for a splat whose peak alpha is below that.
TEST_F(RenderTest, FaintSplatsDrawOnlyWhereTheirAlphaReachesOneIn255) {
  const struct {
    std::uint8_t alpha;
    double sigmas;  // distance of the query point from the centre, in pixel standard deviations
    bool hit;
  } cases[] = {
      {255, 2.5, true},   // opaque: the quad reaches sqrt(8) = 2.83 sigma
      {13, 2.0, true},    // a = 13/255: the alpha reaches 1/255 out to sqrt(2 ln 13) = 2.26 sigma
      {13, 2.5, false},
      {2, 0.0, true},     // a = 2/255: out to sqrt(2 ln 2) = 1.18 sigma
      {2, 1.5, false},
      {0, 0.0, false},    // never 1/255: not drawn
  };
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 50 * kPi / 180, 121, 121);
  for (const auto& c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha) + " at " + std::to_string(c.sigmas) + " sigma");
    const Gaussian splat = make_splat({0, 0, -4}, {0, 0, 0, 1}, {0.6f, 0.6f, 0.6f}, {255, 255, 255, c.alpha}, 0);
    auto viewer = create_viewer({splat});
    ASSERT_TRUE(viewer) << viewer.error().message();
    const SplatFootprint f = footprint(pack_gaussian(splat), cam);
    const double sigma = std::sqrt(f.cov_px[0]);
    ASSERT_GT(sigma, 15.0) << "a wide splat, so that a pixel is a small step";
    Query hit;
    hit.content_u32[0] = kQueryTypeHit << 24;
    hit.content_f32[0] = float(f.centre_px[0] + c.sigmas * sigma);
    hit.content_f32[1] = float(cam.size[1] - f.centre_px[1]);
    write(viewer->buffers().query.get(), &hit, sizeof hit);
    render(*viewer, cam);
    const std::uint32_t hits = read_words(viewer->buffers().query_result_count.get(), 1)[0];
    EXPECT_EQ(hits > 0, c.hit) << hits << " fragments near the point";
  }
}

TEST_F(RenderTest, ZeroSplatsRenderOnlyTheBackground) {
  auto viewer = create_viewer({});
  ASSERT_TRUE(viewer) << viewer.error().message();
  expect_background_only(render(*viewer, testing::make_camera(testing::identity_matrix(), 1.0f, 32, 24)));
}

TEST_F(RenderTest, SplatsOutsideTheViewAreNotDrawn) {
  // Centre just outside the right edge: the footprint would reach into the
  // view, but culling is by centre.
  const CameraRecord cam = testing::make_camera(testing::identity_matrix(), 90 * kPi / 180, 41, 41);
  auto viewer = create_viewer({make_splat({4.1f, 0, -4}, {0, 0, 0, 1}, {0.8f, 0.8f, 0.1f}, {255, 255, 255, 255}, 0),
                               make_splat({0, 0, 4}, {0, 0, 0, 1}, {1, 1, 1}, {255, 255, 255, 255}, 0)});
  ASSERT_TRUE(viewer) << viewer.error().message();
  expect_background_only(render(*viewer, cam));
}

}  // namespace
}  // namespace brisa
