// The splat render stage on the headless device, compared pixel by pixel
// with the closed form: the projected covariance and its principal axes, the
// base colour plus spherical harmonics, alpha * exp(-r^2), blended "over"
// the cleared background; plus draw order, degenerate splats and empty scenes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "brisa/half.h"
#include "brisa/packing.h"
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

// What the render stage draws for one splat, worked out on the CPU from its
// packed record, with the identity model transform and the default display
// settings (splat mode, degree 3, size 1).
struct SplatFootprint {
  std::array<double, 2> centre_ndc;
  std::array<double, 2> major, minor;  // in viewport units
  std::array<double, 3> rgb;
  double alpha;
  bool drawn;

  // alpha * exp(-r^2) at the centre of pixel (x, y), or nothing outside r = 2;
  // `r2_out` receives r^2.
  std::optional<double> alpha_at(std::uint32_t x, std::uint32_t y, const CameraRecord& cam, double* r2_out) const {
    const double w = cam.size[0], h = cam.size[1];
    const double dx = ((x + 0.5) / w * 2 - 1 - centre_ndc[0]) * w;
    const double dy = ((1 - (y + 0.5) / h * 2) - centre_ndc[1]) * h;
    // (dx, dy) = qx * major + qy * minor
    const double det = major[0] * minor[1] - major[1] * minor[0];
    const double qx = (dx * minor[1] - dy * minor[0]) / det;
    const double qy = (major[0] * dy - major[1] * dx) / det;
    const double r2 = qx * qx + qy * qy;
    if (r2_out) *r2_out = r2;
    if (!drawn || r2 > 4) return std::nullopt;
    return alpha * std::exp(-r2);
  }
};

SplatFootprint footprint(const PackedGaussian& g, const CameraRecord& cam) {
  SplatFootprint f{};
  const std::array<double, 4> p{g.position[0], g.position[1], g.position[2], 1};
  const auto t4 = mul(cam.view, p);
  const auto clip = mul(cam.proj, t4);
  f.centre_ndc = {clip[0] / clip[3], clip[1] / clip[3]};

  double cov[6];
  for (int i = 0; i < 6; ++i) cov[i] = half_to_float(g.cov3d[i]);
  const Mat3 sigma{{{cov[0], cov[1], cov[2]}, {cov[1], cov[3], cov[4]}, {cov[2], cov[4], cov[5]}}};
  const double fx = cam.proj[0] * cam.size[0], fy = cam.proj[5] * cam.size[1];
  const double tx = t4[0], ty = t4[1], tz = t4[2];
  const Mat3 j{{{fx / tz, 0, -fx * tx / (tz * tz)}, {0, fy / tz, -fy * ty / (tz * tz)}, {0, 0, 0}}};
  Mat3 w{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) w[r][c] = cam.view[c * 4 + r];
  const Mat3 t = mul(j, w);
  const Mat3 c2 = mul(mul(t, sigma), transpose(t));
  const double a = c2[0][0] + 0.1, b = c2[0][1], c = c2[1][1] + 0.1;
  const double mid = (a + c) / 2, radius = std::hypot((a - c) / 2, b);
  const double l1 = mid + radius, l2 = mid - radius;
  f.drawn = l2 >= 0;
  // Eigenvector of l1 (either form; the ellipse does not depend on its sign).
  std::array<double, 2> d = a >= c ? std::array<double, 2>{l1 - c, b} : std::array<double, 2>{b, l1 - a};
  const double len = std::hypot(d[0], d[1]);
  d = len == 0 ? std::array<double, 2>{1, 0} : std::array<double, 2>{d[0] / len, d[1] / len};
  const double major_len = std::min(2 * std::sqrt(l1), 1024.0), minor_len = std::min(2 * std::sqrt(std::max(l2, 0.0)), 1024.0);
  f.major = {major_len * d[0], major_len * d[1]};
  f.minor = {minor_len * d[1], -minor_len * d[0]};

  // Colour: base plus spherical harmonics along the camera-to-splat direction.
  Mat3 rv = w;
  const Vec3 tv{cam.view[12], cam.view[13], cam.view[14]};
  Vec3 cam_pos{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) cam_pos[i] -= rv[k][i] * tv[k];
  Vec3 dir{p[0] - cam_pos[0], p[1] - cam_pos[1], p[2] - cam_pos[2]};
  const double dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  const double x = dir[0] / dl, y = dir[1] / dl, z = dir[2] / dl;
  const double lo = half_to_float(g.sh_min), hi = half_to_float(g.sh_max);
  auto sh = [&](int k, int ch) { return lo + g.sh[(k - 1) * 3 + ch] / 255.0 * (hi - lo); };
  const double xx = x * x, yy = y * y, zz = z * z;
  for (int ch = 0; ch < 3; ++ch) {
    double v = g.color[ch] / 255.0;
    v += 0.4886025 * (-sh(1, ch) * y + sh(2, ch) * z - sh(3, ch) * x);
    v += 1.0925484 * x * y * sh(4, ch) - 1.0925484 * y * z * sh(5, ch) + 0.3153916 * (2 * zz - xx - yy) * sh(6, ch) -
         1.0925484 * x * z * sh(7, ch) + 0.5462742 * (xx - yy) * sh(8, ch);
    v += -0.5900436 * y * (3 * xx - yy) * sh(9, ch) + 2.8906114 * x * y * z * sh(10, ch) -
         0.4570458 * y * (4 * zz - xx - yy) * sh(11, ch) + 0.3731763 * z * (2 * zz - 3 * xx - 3 * yy) * sh(12, ch) -
         0.4570458 * x * (4 * zz - xx - yy) * sh(13, ch) + 1.4453057 * z * (xx - yy) * sh(14, ch) -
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
  // (back-to-front) order; pixels on the r = 2 rim of any splat are skipped.
  // Returns how many pixels a splat covered.
  int expect_image(const testing::Image& image, const std::vector<SplatFootprint>& back_to_front,
                   const CameraRecord& cam) {
    int covered = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        std::array<double, 3> want = background();
        bool rim = false, any = false;
        for (const SplatFootprint& f : back_to_front) {
          double r2 = 0;
          const auto alpha = f.alpha_at(x, y, cam, &r2);
          if (f.drawn && std::abs(r2 - 4) < 0.1) rim = true;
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
