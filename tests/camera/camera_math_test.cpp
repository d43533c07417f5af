// Derived camera quantities, the general inverse, look-at, translation and
// the rotation conventions.
#include <numbers>

#include "app/camera/camera_math.h"
#include "camera_test_util.h"

namespace qorm {
namespace {

using test::camera_at;
using test::near;

TEST(CameraMath, DefaultCameraLooksFromMinusThreeAtTheOrigin) {
  CameraState c;
  EXPECT_TRUE(near(camera_eye(c), {0, 0, -3}, 1e-6f));
  EXPECT_TRUE(near(camera_forward(c), {0, 0, 1}, 1e-6f));
  EXPECT_TRUE(near(camera_up(c), {0, 1, 0}, 1e-6f));
  EXPECT_TRUE(near(camera_right(c), {-1, 0, 0}, 1e-6f));
  EXPECT_FLOAT_EQ(pivot_distance(c), 3.0f);
  EXPECT_FLOAT_EQ(c.fov_y, 1.0471976f);
  EXPECT_FLOAT_EQ(c.aspect, 1.7777778f);
  EXPECT_FLOAT_EQ(c.z_near, 0.01f);
  EXPECT_FLOAT_EQ(c.z_far, 1000.0f);
}

TEST(CameraMath, LookAtRebuildsTheDefaultViewExactly) {
  Mat4 m{};
  ASSERT_TRUE(look_at({0, 0, -3}, {0, 0, 3}, {0, 1, 0}, m));
  EXPECT_EQ(m, CameraState{}.view);
}

TEST(CameraMath, LookAtRefusesDegenerateDirections) {
  Mat4 m = kIdentity4;
  EXPECT_FALSE(look_at({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, m));
  EXPECT_FALSE(look_at({1, 2, 3}, {0, 2, 0}, {0, 1, 0}, m));
  EXPECT_EQ(m, kIdentity4);
}

TEST(CameraMath, EyeComesFromTheGeneralInverseOfASkewedView) {
  // Not a rigid transform: the eye is where the view maps to the origin.
  CameraState c;
  c.view = {2, 0.5f, 0, 0, 0, 1, 0.25f, 0, 0.3f, 0, 3, 0, 1, -2, 4, 1};
  Vec3 e = camera_eye(c);
  const Mat4& v = c.view;
  for (int row = 0; row < 3; ++row) {
    float mapped = v[row] * e.x + v[4 + row] * e.y + v[8 + row] * e.z + v[12 + row];
    EXPECT_NEAR(mapped, 0.0f, 1e-5f) << "row " << row;
  }
  Mat4 inv;
  ASSERT_TRUE(mat4_inverse(v, inv));
  Mat4 product = mat4_mul(v, inv);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], kIdentity4[i], 1e-5f) << i;
}

TEST(CameraMath, SingularViewHasTheOriginAsEyeAndTheFloorDistance) {
  CameraState c;
  c.view = {};
  Mat4 untouched = kIdentity4;
  EXPECT_FALSE(mat4_inverse(c.view, untouched));
  EXPECT_EQ(untouched, kIdentity4);
  EXPECT_EQ(camera_eye(c), (Vec3{0, 0, 0}));
  EXPECT_FLOAT_EQ(pivot_distance(c), 0.1f);
}

TEST(CameraMath, PivotDistanceNeverDropsBelowOneTenth) {
  EXPECT_FLOAT_EQ(pivot_distance(camera_at({0, 0, 0}, {0, 0, -1})), 0.1f);
  EXPECT_FLOAT_EQ(pivot_distance(camera_at({0.01f, 0, 0}, {0, 0, -1})), 0.1f);
  EXPECT_NEAR(pivot_distance(camera_at({3, 0, 4}, {0, 0, -1})), 5.0f, 1e-5f);
}

TEST(CameraMath, TranslationMovesTheEyeAndKeepsTheAxes) {
  CameraState c = camera_at({1, 2, 3}, {1, -1, -2});
  Vec3 f = camera_forward(c), u = camera_up(c), r = camera_right(c);
  translate_camera(c, {0.5f, -4, 2});
  EXPECT_TRUE(near(camera_eye(c), {1.5f, -2, 5}, 1e-5f));
  EXPECT_TRUE(near(camera_forward(c), f, 1e-6f));
  EXPECT_TRUE(near(camera_up(c), u, 1e-6f));
  EXPECT_TRUE(near(camera_right(c), r, 1e-6f));
}

TEST(CameraMath, RotationConventions) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  // Positive yaw carries +Z towards +X.
  EXPECT_TRUE(near(yaw(kQuarter, {0, 0, 1}), {1, 0, 0}, 1e-6f));
  // Pitch about the right axis is right-handed: +X pitches +Y towards +Z.
  EXPECT_TRUE(near(yaw_pitch(0, kQuarter, {1, 0, 0}, {0, 1, 0}), {0, 0, 1}, 1e-6f));
  // The pitch applies first, then the yaw: -Z pitched up to +Y stays there.
  EXPECT_TRUE(near(yaw_pitch(kQuarter, kQuarter, {1, 0, 0}, {0, 0, -1}), {0, 1, 0}, 1e-6f));
  // The right axis need not be unit length.
  EXPECT_TRUE(near(yaw_pitch(0, kQuarter, {2, 0, 0}, {0, 1, 0}), {0, 0, 1}, 1e-6f));
}

}  // namespace
}  // namespace qorm
