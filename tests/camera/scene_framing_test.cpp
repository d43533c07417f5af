// Scene radius, camera fitting and the Reset View action on real files.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/main_app.h"
#include "app/reset_view.h"
#include "app/scene_framing.h"
#include "camera_test_util.h"
#include "ply_loader.h"

namespace qorm {
namespace {

using test::near;

brisa::Gaussians splats_at(std::initializer_list<std::array<float, 3>> positions) {
  brisa::Gaussians out;
  for (const auto& p : positions) {
    brisa::Gaussian g{};
    g.position = p;
    out.push_back(g);
  }
  return out;
}

TEST(SceneRadius, HalfDiagonalOfTheBoundingBox) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(scene_radius(c.splats), c.expected, 1e-6f);
  }
}

TEST(FitCamera, DefaultMetadataAndPlanesByRadius) {
  struct Case {
    const char* name;
    float radius, z_far, z_near;
  } const cases[] = {
      {"radius 10", 10, 200, 0.02f},
      {"radius 2", 2, 100, 0.01f},
      {"radius 5 is the boundary", 5, 100, 0.01f},
  };
  const Mat4 flip{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraState cam = fit_camera(PlyMetadata{}, c.radius);
    EXPECT_EQ(cam.view, flip);
    EXPECT_NEAR(cam.fov_y, 0.9464f, 1e-4f);
    EXPECT_FLOAT_EQ(cam.fov_y, 2 * std::atan(0.512f));
    EXPECT_FLOAT_EQ(cam.aspect, 1.0f);
    EXPECT_NEAR(cam.z_far, c.z_far, 1e-4f);
    EXPECT_NEAR(cam.z_near, c.z_near, 1e-6f);
  }
}

TEST(FitCamera, ExtrinsicRowsBecomeViewColumnsWithYAndZFlipped) {
  PlyMetadata m;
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
  EXPECT_NEAR(cam.fov_y, 2 * std::atan(1080.0 / 2200.0), 1e-6);
  EXPECT_NEAR(cam.aspect, 1920.0 / 1080.0, 1e-6);
}

TEST(FitCamera, PhotographCameraLooksDownItsZAxis) {
  // Camera at (0, 0, -4) in the scene, x right, y down, z forward (towards
  // the origin): the fitted view must see the origin straight ahead.
  PlyMetadata m;
  m.extrinsic = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1};
  CameraState cam = fit_camera(m, 1);
  EXPECT_TRUE(near(camera_eye(cam), {0, 0, -4}, 1e-6f));
  EXPECT_TRUE(near(camera_forward(cam), {0, 0, 1}, 1e-6f));
  EXPECT_TRUE(near(camera_up(cam), {0, -1, 0}, 1e-6f));
}

// Reset View reads a binary little-endian file with splat positions and,
// optionally, the photograph camera after the vertex data.

class ResetView : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("qorm_reset_view_test_" + std::to_string(::getpid()));
  std::filesystem::path file_ = dir_ / "scene.ply";
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write_scene(const std::vector<std::array<float, 3>>& positions, bool with_camera) {
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                         std::to_string(positions.size()) + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (with_camera)
      header +=
          "element intrinsic 9\nproperty float v\nelement image_size 2\nproperty uint v\n"
          "element extrinsic 16\nproperty float v\n";
    header += "end_header\n";
    std::string body;
    auto put = [&body](const void* p, std::size_t n) { body.append(static_cast<const char*>(p), n); };
    for (const auto& p : positions) put(p.data(), 12);
    if (with_camera) {
      const float intrinsic[9] = {1000, 0, 640, 0, 1000, 360, 0, 0, 1};
      const std::uint32_t size[2] = {1280, 720};
      const float extrinsic[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1};
      put(intrinsic, sizeof intrinsic);
      put(size, sizeof size);
      put(extrinsic, sizeof extrinsic);
    }
    std::ofstream(file_, std::ios::binary) << header << body;
  }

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
  write_scene({{0, 0, 0}, {20, 0, 0}}, false);
  MainApp app = moved_app();
  app.current_file = file_;
  app.status = "Loaded scene.ply (2 gaussians)";
  reset_view(app);
  CameraState expected = fit_camera(PlyMetadata{}, 10);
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
  EXPECT_TRUE(app.status.empty());
}

}  // namespace
}  // namespace qorm
