// Helpers shared by the camera tests: cameras placed by eye and direction,
// and vector comparison with a tolerance.
#pragma once
#include <gtest/gtest.h>

#include "app/camera/camera_math.h"

namespace qorm::test {

inline CameraState camera_at(Vec3 eye, Vec3 direction, Vec3 up = {0, 1, 0}) {
  CameraState c;
  EXPECT_TRUE(look_at(eye, direction, up, c.view));
  return c;
}

inline ::testing::AssertionResult near(Vec3 actual, Vec3 expected, float tol) {
  if (std::abs(actual.x - expected.x) <= tol && std::abs(actual.y - expected.y) <= tol &&
      std::abs(actual.z - expected.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                       << ") is not within " << tol << " of (" << expected.x << ", "
                                       << expected.y << ", " << expected.z << ")";
}

inline Vec3 normalized(Vec3 v) { return v * (1.0f / length(v)); }

}  // namespace qorm::test
