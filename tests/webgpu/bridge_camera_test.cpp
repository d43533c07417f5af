// The GPU bridge's camera rules: projection, viewport size conversion and
// the camera record (pure functions, no GPU).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "gpu_renderer/camera_record.h"

namespace qorm {
namespace {

// Clip-space position of a view-space point (x, y, z, 1), then divided by w.
std::array<float, 3> project(const std::array<float, 16>& m, float x, float y, float z) {
  float c[4];
  for (int row = 0; row < 4; ++row)
    c[row] = m[0 * 4 + row] * x + m[1 * 4 + row] * y + m[2 * 4 + row] * z + m[3 * 4 + row];
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

TEST(Perspective, ExactColumnsForAQuarterTurnFieldOfView) {
  const auto m = perspective(std::numbers::pi_v<float> / 2, 2.0f, 1.0f, 3.0f);
  const std::array<float, 16> want{0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.5f, -1, 0, 0, -1.5f, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-6f) << "element " << i;
}

TEST(Perspective, MapsTheViewVolumeOntoDepthZeroToOneWithoutFlips) {
  struct Case {
    float fov_y, aspect, n, f;
  } cases[] = {{1.0472f, 16.0f / 9.0f, 0.01f, 1000.0f}, {0.5f, 0.5f, 0.1f, 20.0f}, {2.5f, 1.0f, 1.0f, 2.0f}};
  for (const Case& c : cases) {
    const auto m = perspective(c.fov_y, c.aspect, c.n, c.f);
    const float t = std::tan(c.fov_y / 2);
    const float mid = -(c.n + c.f) / 2;
    EXPECT_NEAR(project(m, 0, 0, -c.n)[2], 0.0f, 1e-5f);  // near plane -> 0
    EXPECT_NEAR(project(m, 0, 0, -c.f)[2], 1.0f, 1e-5f);  // far plane -> 1
    // The top and right faces of the frustum land on +1: +Y up and +X right stay.
    EXPECT_NEAR(project(m, 0, -mid * t, mid)[1], 1.0f, 1e-4f);
    EXPECT_NEAR(project(m, -mid * t * c.aspect, 0, mid)[0], 1.0f, 1e-4f);
  }
}

TEST(ViewportExtent, TruncatesClampsAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in, out;
  } cases[] = {{812.7f, 812.0f}, {455.2f, 455.0f}, {0.0f, 1.0f},   {-3.0f, 1.0f},
               {0.5f, 1.0f},     {1.999f, 1.0f},   {nan, 1.0f},    {-inf, 1.0f},
               {1280.0f, 1280.0f}, {1e10f, 4294967295.0f}, {inf, 4294967295.0f}};
  for (const auto& c : cases) EXPECT_EQ(viewport_extent(c.in), c.out) << "input " << c.in;
}

TEST(CameraRecord, AspectAndSizeComeFromTheViewport) {
  ViewCamera camera;
  camera.view[12] = 7.0f;  // a recognisable view
  const struct {
    float w, h, want_w, want_h;
  } cases[] = {{812.7f, 455.2f, 812, 455}, {640, 0, 640, 1}, {0, 300, 1, 300}, {1280, 720, 1280, 720}};
  for (const auto& c : cases) {
    const brisa::CameraRecord r = camera_record(camera, c.w, c.h);
    EXPECT_EQ(r.view, camera.view);
    EXPECT_EQ(r.size, (std::array<float, 2>{c.want_w, c.want_h}));
    EXPECT_EQ(r.padding, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(r.proj, perspective(camera.fov_y, c.want_w / c.want_h, camera.z_near, camera.z_far));
  }
}

TEST(CameraRecord, FirstRecordIsSixteenByNineAt1280x720) {
  ViewCamera camera;
  camera.fov_y = 1.0f;
  const brisa::CameraRecord r = initial_camera_record(camera);
  EXPECT_EQ(r.size, (std::array<float, 2>{1280, 720}));
  EXPECT_EQ(r.proj, perspective(camera.fov_y, 16.0f / 9.0f, camera.z_near, camera.z_far));
  EXPECT_EQ(r.view, camera.view);
}

}  // namespace
}  // namespace qorm
