// Scene radius, camera fitting and the Reset View action on real files.
#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/main_app.h"
#include "app/camera/reset_view.h"
#include "app/camera/scene_framing.h"
#include "app/scene/scene_load.h"
#include "camera_test_util.h"
#include "brisa/scene/ply_metadata.h"

namespace qorm {
namespace {

using test::near;

// Builds splats that carry positions only; every other field stays at its zero-initialised value.
// The helper keeps the given order, and an empty list gives an empty scene.
brisa::Gaussians splats_at(std::initializer_list<std::array<float, 3>> positions) {
  brisa::Gaussians out;
  for (const auto& p : positions) {
    brisa::Gaussian g{};
    g.position = p;
    out.push_back(g);
  }
  return out;
}

// Pins the radius as half the diagonal of the axis-aligned bounding box, with two special values:
// 1 when no finite coordinate exists and 0.1 as the lower limit.
TEST(SceneRadius, HalfDiagonalOfTheBoundingBox) {
  // The 2 x 4 x 4 box has the diagonal sqrt(4 + 16 + 16) = 6 and so the radius 3. A NaN or
  // infinite coordinate drops out on its own axis while the splat's other coordinates still count,
  // which is why the spoiled variants give the same 3. With x all NaN, the spans 0, 6 and 8 give a
  // diagonal of 10 and the radius 5.
  struct Case {
    const char* name;
    brisa::Gaussians splats;
    float expected;
  } const cases[] = {
      {"no splats", {}, 1.0f},
      {"one splat", splats_at({{5, 6, 7}}), 0.1f},
      {"box 2 x 4 x 4", splats_at({{-1, 0, 0}, {1, 4, 4}, {0, 2, 1}}), 3.0f},
      {"NaN values skipped per axis", splats_at({{-1, NAN, 0}, {1, 4, 4}, {NAN, 0, NAN}}), 3.0f},
      {"an axis of only NaN spans nothing", splats_at({{NAN, 0, 0}, {NAN, 6, 8}}), 5.0f},
      {"all NaN is like no splats", splats_at({{NAN, NAN, NAN}}), 1.0f},
      {"tiny scene floors at 0.1", splats_at({{0, 0, 0}, {0.01f, 0, 0}}), 0.1f},
      {"infinite values skipped per axis", splats_at({{-1, INFINITY, 0}, {1, 4, 4}, {-INFINITY, 0, INFINITY}}), 3.0f},
      {"all infinite is like no splats", splats_at({{INFINITY, -INFINITY, INFINITY}}), 1.0f},
      {"few splats keep a far one", splats_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1000}}),
       0.5f * std::sqrt(1000002.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The absolute tolerance of 1e-6 suits the small radii; the last case, near 500, has float
    // steps coarser than that, so it in effect asks for the exact float.
    EXPECT_NEAR(scene_radius(c.splats), c.expected, 1e-6f);
  }
}

// `count` splats spread over the box [-w/2, w/2] x [-h/2, h/2] x [-d/2, d/2]
// around `centre`, corners included, on a fixed pseudo-random pattern.
brisa::Gaussians box_scene(std::size_t count, std::array<float, 3> size, std::array<float, 3> centre) {
  brisa::Gaussians out;
  // A fixed seed gives the same scene in each run, so a failing radius can be reproduced.
  std::uint32_t state = 12345;
  auto next = [&] {
    // The step relies on unsigned 32-bit wrap-around, so the type of `state` must not be widened
    // or made signed.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, so the quotient lies in [0, 1) and the result in [-0.5,
    // 0.5). Random splats therefore never leave the box that the corners span.
    return float(state >> 8) / float(1 << 24) - 0.5f;
  };
  for (std::size_t i = 0; i < count; ++i) {
    brisa::Gaussian g{};
    for (int a = 0; a < 3; ++a) {
      // Bits 0, 1 and 2 of the index choose the side on x, y and z: splat 5 (binary 101) sits at
      // +x, -y, +z. The first eight splats thus cover all corners, and a scene needs at least
      // eight for its bounding box to have exactly the requested size.
      const float corner = ((i >> a) & 1) ? 0.5f : -0.5f;
      g.position[a] = centre[a] + size[a] * (i < 8 ? corner : next());
    }
    out.push_back(g);
  }
  return out;
}

// Floaters must change neither the radius nor the clip planes derived from it, whether they are
// finite, infinite or partly NaN.
TEST(SceneRadius, FarFloatersLeaveTheFramingOfTheRest) {
  // 2000 splats in a 4 x 2 x 6 box (radius sqrt(56) / 2), plus a handful of
  // floaters far out in every direction.
  const brisa::Gaussians scene = box_scene(2000, {4, 2, 6}, {10, -3, 5});
  const float radius = std::sqrt(56.0f) / 2;
  // Checks the clean scene first, so that a later mismatch can be blamed on the floaters and not
  // on the box itself.
  ASSERT_NEAR(scene_radius(scene), radius, 1e-5f);
  const CameraState plain = fit_camera(brisa::PlyMetadata{}, radius);
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> floaters;
  } const cases[] = {
      {"four at 10^4", {{1e4f, 0, 0}, {-1e4f, 0, 0}, {0, 1e4f, 1e4f}, {0, 0, -1e4f}}},
      {"four at 10^3", {{1e3f, 1e3f, 0}, {0, -1e3f, 0}, {0, 0, 1e3f}, {-1e3f, 0, 0}}},
      {"twenty at 10^3 to 10^5", {}},
      {"one +inf (its finite coordinates inside the box)", {{INFINITY, -3, 5}}},
      {"inf and NaN together", {{INFINITY, -INFINITY, NAN}, {NAN, INFINITY, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, because floaters left over from an earlier case would
    // add up.
    brisa::Gaussians with = scene;
    auto floaters = c.floaters;
    // An empty list stands for the generated case. Its x values run -10^3, +10^4, -10^5, +10^3 and
    // so on, since `i % 3` picks the power and the parity of `i` the sign. Their y (0 to 19) and z
    // (0) also lie outside the box, which spans -4 to -2 and 2 to 8 there, so these milder offsets
    // must leave no trace in the radius either.
    if (floaters.empty()) {
      for (int i = 0; i < 20; ++i) floaters.push_back({float(std::pow(10.0, 3 + i % 3)) * (i % 2 ? 1.0f : -1.0f), float(i), 0});
    }
    for (const auto& p : floaters) {
      brisa::Gaussian g{};
      g.position = p;
      with.push_back(g);
    }
    const float r = scene_radius(with);
    EXPECT_NEAR(r, radius, 1e-5f);
    const CameraState cam = fit_camera(brisa::PlyMetadata{}, r);
    EXPECT_FLOAT_EQ(cam.z_near, plain.z_near);
    EXPECT_FLOAT_EQ(cam.z_far, plain.z_far);
  }
}

// The counterpart to the floater tests: a thin but continuous tail belongs to the scene, and
// cutting it off would make the radius too small.
TEST(SceneRadius, ScenesWithoutOutliersKeepTheWholeBoundingBox) {
  // Spread out, not uniform: a dense core with a thinning tail out to 10x
  // its size, the way captures thin out towards their edges.
  brisa::Gaussians scene;
  // Start values beyond any position made below, so the first splat sets both bounds on each axis.
  std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (int i = 0; i < 20000; ++i) {
    const float t = float(i) / 20000;
    // At t = 0.5 the reach is about 1.56 and at t = 0.9 about 6.9, so the distances grow without a
    // gap that would set the outer splats apart.
    const float reach = 1 + 9 * t * t * t * t;  // most near 1, the last few near 10
    // A golden-angle spiral: `a` turns by about 2.4 radians per splat, and `b` comes from a cosine
    // spread evenly over (-1, 1]. The directions cover the sphere evenly, so the tail thins out on
    // all sides alike. The `fmod` keeps the argument of `acos` within its domain.
    const float a = 2.39996f * i, b = std::acos(1 - 2 * std::fmod(0.618034f * i, 1.0f));
    brisa::Gaussian g{};
    g.position = {reach * std::sin(b) * std::cos(a), reach * std::sin(b) * std::sin(a), reach * std::cos(b)};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], g.position[k]);
      hi[k] = std::max(hi[k], g.position[k]);
    }
    scene.push_back(g);
  }
  const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  // The expected value uses the bounds gathered from the same splats, so losing even the outermost
  // splat on an axis can show up.
  EXPECT_NEAR(scene_radius(scene), 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4f);
  // A uniform box must also stay whole: 1 + 64 + 9 = 74 under the root.
  EXPECT_NEAR(scene_radius(box_scene(5000, {1, 8, 3}, {0, 0, 0})), std::sqrt(74.0f) / 2, 1e-5f);
}

// The percentages are shares of the whole scene with the floaters included: 99 of 999 splats is
// 9.9%, 47 of 947 about 5%.
TEST(SceneRadius, UpToATenthOfTheSplatsFarAwayLeaveTheRadius) {
  const brisa::Gaussians scene = box_scene(900, {4, 2, 6}, {1, 2, 3});
  const float radius = std::sqrt(56.0f) / 2;
  struct Case {
    const char* name;
    int floaters;
    float at;
  } const cases[] = {
      {"2% at 10^5", 18, 1e5f},        {"5% at 10^5", 47, 1e5f},   {"9.9% at 10^5", 99, 1e5f},
      {"2% at 10^30", 18, 1e30f},      {"2% at -3e38", 18, -3e38f}, {"9% at 3e38 and -3e38", 89, 3e38f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brisa::Gaussians with = scene;
    for (int i = 0; i < c.floaters; ++i) {
      brisa::Gaussian g{};
      // The x sign alternates, so the far splats lie on both sides at once, while z has them on
      // one side only. At 3e38 the x span is 6e38, more than a float can hold, and squaring 1e30
      // overflows as well; an infinite or NaN intermediate must not reach the result.
      g.position = {i % 2 ? c.at : -c.at, float(i), c.at};
      with.push_back(g);
    }
    const float r = scene_radius(with);
    EXPECT_NEAR(r, radius, 1e-4f);
    const CameraState cam = fit_camera(brisa::PlyMetadata{}, r);
    EXPECT_TRUE(std::isfinite(cam.z_near) && std::isfinite(cam.z_far));
  }
  // All of a scene near the float range: a finite radius and clip planes.
  const float huge = scene_radius(splats_at({{-3e38f, 0, 0}, {3e38f, 0, 0}, {0, 3e38f, -3e38f}}));
  // Here the true half diagonal, about 3.7e38, is itself above the largest float, so the radius
  // has to be limited and not merely computed with care.
  EXPECT_TRUE(std::isfinite(huge));
  // The far plane is 20 times the radius for large scenes (radius 10 gives 200), a product that
  // would overflow at this size without a limit.
  EXPECT_TRUE(std::isfinite(fit_camera(brisa::PlyMetadata{}, huge).z_far));
}

// Camera elements that cannot frame anything are replaced by the defaults,
// each on its own; the others are kept.
TEST(FitCamera, DegenerateElementsFallBackToTheDefaults) {
  brisa::PlyMetadata photo;
  // Stored row by row, so the translation sits in elements 3, 7 and 11, here (0.5, 0, 4). The
  // pose, focal length and image size all differ from the default camera, so a fallback shows in
  // the result.
  photo.extrinsic = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1};
  photo.intrinsic = {800, 0, 640, 0, 800, 360, 0, 0, 1};
  photo.image_size = {1280, 720};
  const brisa::PlyMetadata defaults;
  // `spoil` damages one element and `expected` puts the default in its place, leaving the other
  // two as in `photo`. One bad number, such as the NaN in extrinsic[5], costs the whole extrinsic
  // and not just that entry.
  struct Case {
    const char* name;
    std::function<void(brisa::PlyMetadata&)> spoil;
    std::function<void(brisa::PlyMetadata&)> expected;  // applied to `photo`
  } const cases[] = {
      {"NaN extrinsic", [](brisa::PlyMetadata& m) { m.extrinsic[5] = NAN; }, [&](brisa::PlyMetadata& m) { m.extrinsic = defaults.extrinsic; }},
      {"zero extrinsic", [](brisa::PlyMetadata& m) { m.extrinsic.fill(0); }, [&](brisa::PlyMetadata& m) { m.extrinsic = defaults.extrinsic; }},
      {"1e30 extrinsic", [](brisa::PlyMetadata& m) { m.extrinsic.fill(1e30f); }, [&](brisa::PlyMetadata& m) { m.extrinsic = defaults.extrinsic; }},
      {"1e30 translation", [](brisa::PlyMetadata& m) { m.extrinsic[11] = 1e30f; }, [&](brisa::PlyMetadata& m) { m.extrinsic = defaults.extrinsic; }},
      {"fy 0", [](brisa::PlyMetadata& m) { m.intrinsic[4] = 0; }, [&](brisa::PlyMetadata& m) { m.intrinsic = defaults.intrinsic; }},
      {"fy NaN", [](brisa::PlyMetadata& m) { m.intrinsic[4] = NAN; }, [&](brisa::PlyMetadata& m) { m.intrinsic = defaults.intrinsic; }},
      {"fy -800", [](brisa::PlyMetadata& m) { m.intrinsic[4] = -800; }, [&](brisa::PlyMetadata& m) { m.intrinsic = defaults.intrinsic; }},
      {"image 0x0", [](brisa::PlyMetadata& m) { m.image_size = {0, 0}; }, [&](brisa::PlyMetadata& m) { m.image_size = defaults.image_size; }},
      {"image 4294967295x1", [](brisa::PlyMetadata& m) { m.image_size = {4294967295u, 1}; },
       [&](brisa::PlyMetadata& m) { m.image_size = defaults.image_size; }},
      {"usable: kept", [](brisa::PlyMetadata&) {}, [](brisa::PlyMetadata&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brisa::PlyMetadata given = photo, expected = photo;
    c.spoil(given);
    c.expected(expected);
    // Both sides go through `fit_camera` with the same radius, so exact equality is fair and no
    // expected matrix has to be written out by hand.
    const CameraState got = fit_camera(given, 2), want = fit_camera(expected, 2);
    EXPECT_EQ(got.view, want.view);
    EXPECT_EQ(got.fov_y, want.fov_y);
    EXPECT_EQ(got.aspect, want.aspect);
    // An independent check on the values, since `got` and `want` come from the same function. The
    // limit 3.15 lies just above pi, the largest angle that twice an arctangent can reach.
    EXPECT_TRUE(got.fov_y > 0 && got.fov_y < 3.15f && std::isfinite(got.aspect) && got.aspect > 0);
  }
}

// The far plane is 20 times the radius but at least 100, and the near plane is a ten-thousandth of
// the far one. Radius 10 gives 200 and 0.02; radius 2 would give 40 and is raised to 100; at
// radius 5 both rules meet.
TEST(FitCamera, DefaultMetadataAndPlanesByRadius) {
  struct Case {
    const char* name;
    float radius, z_far, z_near;
  } const cases[] = {
      {"radius 10", 10, 200, 0.02f},
      {"radius 2", 2, 100, 0.01f},
      {"radius 5 is the boundary", 5, 100, 0.01f},
  };
  // The default extrinsic acts as the identity, so only the sign change of the y and z rows
  // remains in the view.
  const Mat4 flip{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = fit_camera(brisa::PlyMetadata{}, c.radius);
    EXPECT_EQ(cam.view, flip);
    EXPECT_NEAR(cam.fov_y, 0.9464f, 1e-4f);
    // 0.512 is half the default image height divided by the default focal length; the looser check
    // above guards the angle as a plain number.
    EXPECT_FLOAT_EQ(cam.fov_y, 2 * std::atan(0.512f));
    EXPECT_FLOAT_EQ(cam.aspect, 1.0f);
    EXPECT_NEAR(cam.z_far, c.z_far, 1e-4f);
    EXPECT_NEAR(cam.z_near, c.z_near, 1e-6f);
  }
}

// The file's matrix is stored by rows and the view by columns. The conversion therefore transposes
// the storage and negates the rows for y and z, and it leaves the fourth row alone.
TEST(FitCamera, ExtrinsicRowsBecomeViewColumnsWithYAndZFlipped) {
  brisa::PlyMetadata m;
  // Sixteen different values make any swapped index visible: element 7 holds 8 and must arrive as
  // -8 in view[13]. The matrix is no real pose, as its upper 3 x 3 block is singular, so the
  // fallback for unusable extrinsics must let it through for this test to hold.
  for (int k = 0; k < 16; ++k) m.extrinsic[k] = static_cast<float>(k + 1);
  m.intrinsic[4] = 1100;
  m.image_size = {1920, 1080};
  CameraState cam = fit_camera(m, 1);
  for (int col = 0; col < 4; ++col) {
    SCOPED_TRACE(col);
    EXPECT_EQ(cam.view[col * 4 + 0], m.extrinsic[0 * 4 + col]);
    EXPECT_EQ(cam.view[col * 4 + 1], -m.extrinsic[1 * 4 + col]);
    EXPECT_EQ(cam.view[col * 4 + 2], -m.extrinsic[2 * 4 + col]);
    EXPECT_EQ(cam.view[col * 4 + 3], m.extrinsic[3 * 4 + col]);
  }
  // The vertical angle is 2 * atan(height / (2 * fy)), here with 1080 / 2200.
  EXPECT_NEAR(cam.fov_y, 2 * std::atan(1080.0 / 2200.0), 1e-6);
  EXPECT_NEAR(cam.aspect, 1920.0 / 1080.0, 1e-6);
}

TEST(FitCamera, PhotographCameraLooksDownItsZAxis) {
  // Camera at (0, 0, -4) in the scene, x right, y down, z forward (towards
  // the origin): the fitted view must see the origin straight ahead.
  brisa::PlyMetadata m;
  // Without a rotation the eye is the negated translation, so +4 on z places the camera at z = -4.
  m.extrinsic = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1};
  CameraState cam = fit_camera(m, 1);
  EXPECT_TRUE(near(camera_eye(cam), {0, 0, -4}, 1e-6f));
  EXPECT_TRUE(near(camera_forward(cam), {0, 0, 1}, 1e-6f));
  // The photograph's y axis points down, so the up direction in the scene is -y.
  EXPECT_TRUE(near(camera_up(cam), {0, -1, 0}, 1e-6f));
}

// Reset View reads a binary little-endian file with splat positions and,
// optionally, the photograph camera after the vertex data.

class ResetView : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("qorm_reset_view_test_" + std::to_string(::getpid()));
  // Must stay declared after `dir_`: members are initialised in declaration order, and this one
  // reads `dir_`.
  std::filesystem::path file_ = dir_ / "scene.ply";
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Replaces any earlier scene file. The two forms differ by the three camera elements, and the
  // file size depends only on the number of positions and on `with_camera`, which the tests on
  // kept framings rely on.
  void write_scene(const std::vector<std::array<float, 3>>& positions, bool with_camera) {
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                         std::to_string(positions.size()) + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (with_camera)
      header +=
          "element intrinsic 9\nproperty float v\nelement image_size 2\nproperty uint v\n"
          "element extrinsic 16\nproperty float v\n";
    header += "end_header\n";
    std::string body;
    // Appends raw memory, so the bytes match the little-endian format named in the header only on
    // a little-endian machine.
    auto put = [&body](const void* p, std::size_t n) { body.append(static_cast<const char*>(p), n); };
    // Twelve bytes are the three floats of a position, without padding between splats.
    for (const auto& p : positions) put(p.data(), 12);
    // These blocks must follow the order of the header's elements, because the binary data carries
    // no names: 36 bytes of intrinsic, 8 of image size, then 64 of extrinsic.
    if (with_camera) {
      const float intrinsic[9] = {1000, 0, 640, 0, 1000, 360, 0, 0, 1};
      const std::uint32_t size[2] = {1280, 720};
      const float extrinsic[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1};
      put(intrinsic, sizeof intrinsic);
      put(size, sizeof size);
      put(extrinsic, sizeof extrinsic);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // caller reads it or changes its modification time.
    std::ofstream(file_, std::ios::binary) << header << body;
  }

  // Gives the camera a view, angle and aspect that none of the fits in these tests produce, so a
  // kept camera and a refitted one can be told apart. Tests call it again to get the untouched
  // view for comparison.
  static MainApp moved_app() {
    MainApp app;
    app.camera.view[12] = 7;
    app.camera.fov_y = 0.3f;
    app.camera.aspect = 2.5f;
    return app;
  }
};

TEST_F(ResetView, WithoutACurrentFileNothingChanges) {
  MainApp app = moved_app();
  reset_view(app);
  EXPECT_EQ(app.camera.view, moved_app().camera.view);
  EXPECT_EQ(app.camera.fov_y, 0.3f);
}

TEST_F(ResetView, RefitsAllFiveFieldsFromTheFile) {
  // The splats span 20 on x alone, so the radius is 10, the value handed to `fit_camera` below.
  write_scene({{0, 0, 0}, {20, 0, 0}}, false);
  MainApp app = moved_app();
  app.current_file = file_;
  // Set beforehand to show that a successful reset leaves the load message in place.
  app.status = Status::info("Loaded scene.ply (2 gaussians)");
  reset_view(app);
  CameraState expected = fit_camera(brisa::PlyMetadata{}, 10);
  EXPECT_EQ(app.camera.view, expected.view);
  EXPECT_EQ(app.camera.fov_y, expected.fov_y);
  EXPECT_EQ(app.camera.aspect, 1.0f);
  EXPECT_FLOAT_EQ(app.camera.z_far, 200);
  EXPECT_FLOAT_EQ(app.camera.z_near, 0.02f);
  EXPECT_EQ(app.status, "Loaded scene.ply (2 gaussians)");
}

TEST_F(ResetView, UsesThePhotographCamera) {
  write_scene({{-1, -1, -1}, {1, 1, 1}}, true);
  MainApp app = moved_app();
  app.current_file = file_;
  reset_view(app);
  EXPECT_TRUE(near(camera_eye(app.camera), {0, 0, -4}, 1e-6f));
  // Half of 720 over the focal length 1000 gives 0.36.
  EXPECT_NEAR(app.camera.fov_y, 2 * std::atan(0.36), 1e-6);
  EXPECT_NEAR(app.camera.aspect, 1280.0 / 720.0, 1e-6);
}

TEST_F(ResetView, FileGoneKeepsTheCamera) {
  MainApp app = moved_app();
  app.current_file = file_;  // never written
  reset_view(app);
  EXPECT_EQ(app.camera.view, moved_app().camera.view);
  EXPECT_EQ(app.camera.fov_y, 0.3f);
  EXPECT_EQ(app.camera.aspect, 2.5f);
  // A missing file is not reported: the reset gives up silently and leaves the status empty.
  EXPECT_TRUE(app.status.empty());
}

// Reset View keeps the load's framing while the file is unchanged: the file
// below is rewritten with other positions but the same size and
// modification time, so only a re-read could see the new positions.
void rewrite_keeping_stamp(const std::filesystem::path& file, const std::function<void()>& write) {
  // The time has to be read before `write` replaces the file. Only the time is restored, so the
  // caller must write the same number of bytes for the stamp to match.
  const auto modified = std::filesystem::last_write_time(file);
  write();
  std::filesystem::last_write_time(file, modified);
}

TEST_F(ResetView, UnchangedFileUsesTheKeptFramingWithoutReading) {
  write_scene({{0, 0, 0}, {20, 0, 0}}, true);  // radius 10
  auto scene = prepare_scene(file_);
  ASSERT_TRUE(scene) << scene.error();
  EXPECT_FLOAT_EQ(scene->framing.radius, 10);
  EXPECT_EQ(scene->framing.path, file_);
  // Hands over the framing by hand, as a finished load would leave it.
  MainApp app = moved_app();
  app.current_file = file_;
  app.framing = scene->framing;
  // Both versions hold two splats and the camera, so their sizes agree byte for byte.
  rewrite_keeping_stamp(file_, [&] { write_scene({{0, 0, 0}, {200, 0, 0}}, true); });  // radius 100 on disk

  reset_view(app);
  const CameraState expected = fit_camera(scene->framing.metadata, 10);
  EXPECT_EQ(app.camera.view, expected.view);
  EXPECT_FLOAT_EQ(app.camera.z_far, 200);  // a re-read would give 2000
  EXPECT_NEAR(app.camera.aspect, 1280.0 / 720.0, 1e-6);  // the kept photograph camera
}

TEST_F(ResetView, ChangedFileIsReadAgainAndKeptAnew) {
  write_scene({{0, 0, 0}, {20, 0, 0}}, false);
  MainApp app = moved_app();
  app.current_file = file_;
  reset_view(app);  // nothing kept yet: reads the file
  // The reset itself must store what it read, or the next one would have nothing to compare with
  // the file.
  ASSERT_TRUE(app.framing);
  EXPECT_FLOAT_EQ(app.framing->radius, 10);

  const auto modified = std::filesystem::last_write_time(file_);
  write_scene({{0, 0, 0}, {200, 0, 0}}, false);  // same size, later time
  // Sets the later time explicitly, because two quick writes can get the same time on a file
  // system with coarse time stamps.
  std::filesystem::last_write_time(file_, modified + std::chrono::seconds(2));
  reset_view(app);
  EXPECT_FLOAT_EQ(app.camera.z_far, 2000);
  EXPECT_FLOAT_EQ(app.framing->radius, 100);

  // The third splat adds 12 bytes while the time is set to the same value as before, so the size
  // alone has to reveal the change. The new radius of 2 falls under the minimum far plane of 100.
  write_scene({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, false);  // another size, maybe the same time
  std::filesystem::last_write_time(file_, modified + std::chrono::seconds(2));
  reset_view(app);
  EXPECT_FLOAT_EQ(app.camera.z_far, 100);
  EXPECT_FLOAT_EQ(app.framing->radius, 2);
}

TEST_F(ResetView, KeptFramingOfAnotherFileIsNotUsed) {
  write_scene({{0, 0, 0}, {20, 0, 0}}, false);
  MainApp app = moved_app();
  app.current_file = file_;
  // The stamp is that of the current file, so the path is the only thing that differs. Using this
  // framing by mistake would give a far plane of 10000 and not 200.
  app.framing = SceneFraming{dir_ / "other.ply", *file_stamp(file_), brisa::PlyMetadata{}, 500.0f};
  reset_view(app);
  EXPECT_FLOAT_EQ(app.camera.z_far, 200);
}

TEST_F(ResetView, FileGoneKeepsTheCameraEvenWithAKeptFraming) {
  write_scene({{0, 0, 0}, {20, 0, 0}}, false);
  MainApp app = moved_app();
  app.current_file = file_;
  // The stamp must be taken while the file exists, hence the removal afterwards. Path and stamp
  // are right, yet the kept framing must not be applied once the file is gone.
  app.framing = SceneFraming{file_, *file_stamp(file_), brisa::PlyMetadata{}, 10.0f};
  std::filesystem::remove(file_);
  reset_view(app);
  EXPECT_EQ(app.camera.view, moved_app().camera.view);
  EXPECT_EQ(app.camera.fov_y, 0.3f);
}

}  // namespace
}  // namespace qorm
