// The preprocess stage on the headless device: culling of splat centres at
// the faces of the view volume, the visible list with its depth keys, the
// draw's instance count, the sort's dispatch size and the key padding; then
// preprocess and sort together giving the far-to-near draw order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "gpu_fixture.h"

namespace brisa {
namespace {

// Camera at the origin looking down -Z; x and y map 1:1 to the view square
// at depth 1 (w = h = 1), near plane 1, far plane 5. These numbers make the
// face tests exact in single precision: r = 5 / (1 - 5) = -1.25.
CameraRecord exact_camera() {
  CameraRecord c;
  c.view = testing::identity_matrix();
  c.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.25f, -1, 0, 0, -1.25f, 0};
  c.size = {100, 100};
  return c;
}

double ndc_z(double z) { return (-1.25 * z - 1.25) / -z; }

Gaussian splat_at(float x, float y, float z) {
  Gaussian g{};
  g.rotation = {0, 0, 0, 1};
  g.position = {x, y, z};
  g.scale = {0.1f, 0.1f, 0.1f};
  g.color = {255, 255, 255, 255};
  return g;
}

class PreprocessTest : public testing::GpuFixture {
 protected:
  void run_preprocess(Viewer& viewer, const CameraRecord& camera, bool sort = false) {
    write(viewer.camera_buffer().get(), &camera, sizeof camera);
    auto enc = encoder();
    viewer.preprocessor().preprocess(enc.get(), viewer.gaussian_count());
    if (sort) {
      viewer.radix_sorter().sort(enc.get(), viewer.radix_sorter().bind_group().get(),
                                 viewer.radix_sort_indirect_args_buffer().get());
    }
    submit(std::move(enc));
  }
  std::uint32_t instance_count(const Viewer& v) { return read_words(v.indirect_args_buffer().get(), 4)[1]; }
  std::vector<std::uint32_t> sort_dispatch(const Viewer& v) {
    return read_words(v.radix_sort_indirect_args_buffer().get(), 3);
  }
  std::vector<float> depths(const Viewer& v, std::size_t count) {
    std::vector<float> out;
    for (std::uint32_t w : read_words(v.buffers().gaussians_depth.get(), count)) out.push_back(std::bit_cast<float>(w));
    return out;
  }
};

TEST_F(PreprocessTest, KeepsCentresInsideOrOnTheViewVolumeOnly) {
  struct Case {
    float x, y, z;
    bool kept;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, -3, true, "centre"},
      {2, 0, -2, true, "on the right face (ndc.x = 1)"},
      {-2, 0, -2, true, "on the left face"},
      {0, 3, -3, true, "on the top face"},
      {0, -3, -3, true, "on the bottom face"},
      {0, 0, -1, true, "on the near plane (ndc.z = 0)"},
      {0, 0, -5, true, "on the far plane (ndc.z = 1)"},
      {1.5f, -1.5f, -1.5f, true, "on a corner edge"},
      {2.001f, 0, -2, false, "just right of the volume"},
      {0, -3.01f, -3, false, "just below"},
      {0, 0, -0.999f, false, "just in front of the near plane"},
      {0, 0, -5.01f, false, "just beyond the far plane"},
      {0, 0, 3, false, "behind the camera"},
      {1, 1, 2, false, "behind the camera, projecting inside the square"},
      {0, 0, 0, false, "in the camera plane (w = 0)"},
  };
  Gaussians scene;
  for (const Case& c : cases) scene.push_back(splat_at(c.x, c.y, c.z));
  auto viewer = create_viewer(scene);
  ASSERT_TRUE(viewer) << viewer.error().message();
  run_preprocess(*viewer, exact_camera());

  std::set<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].kept) expected.insert(i);
  }
  const std::uint32_t visible = instance_count(*viewer);
  ASSERT_EQ(visible, expected.size());
  const std::vector<std::uint32_t> indices = read_words(viewer->buffers().indirect_indices.get(), visible);
  const std::set<std::uint32_t> got(indices.begin(), indices.end());
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got.count(i), cases[i].kept ? 1u : 0u) << cases[i].what;
  }
  // Each visible slot holds 1 - ndc.z of its splat; the rest of the block is padding 2.0.
  const std::vector<float> keys = depths(*viewer, kSortBlockSize);
  for (std::uint32_t slot = 0; slot < visible; ++slot) {
    const Case& c = cases[indices[slot]];
    EXPECT_NEAR(keys[slot], 1.0 - ndc_z(c.z), 1e-6) << c.what;
  }
  for (std::uint32_t slot = visible; slot < kSortBlockSize; ++slot) ASSERT_EQ(keys[slot], 2.0f) << "slot " << slot;
  EXPECT_EQ(sort_dispatch(*viewer), (std::vector<std::uint32_t>{1, 1, 1}));
}

// n splats of which the first `visible` sit inside the view, the rest behind
// the camera.
Gaussians scene_with_visible(std::uint32_t n, std::uint32_t visible) {
  std::mt19937 rng(n + visible);
  std::uniform_real_distribution<float> u(-0.9f, 0.9f), depth(1.5f, 4.5f);
  Gaussians scene;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float z = depth(rng);
    scene.push_back(i < visible ? splat_at(u(rng) * z, u(rng) * z, -z) : splat_at(0, 0, z));
  }
  return scene;
}

TEST_F(PreprocessTest, DispatchSizeAndPaddingFollowTheVisibleCount) {
  struct Case {
    std::uint32_t n, visible, blocks;
  };
  for (const Case c : {Case{8000, 3841, 2}, Case{8000, 3840, 1}, Case{5000, 0, 0}, Case{3000, 3000, 1}}) {
    SCOPED_TRACE("visible " + std::to_string(c.visible) + " of " + std::to_string(c.n));
    auto viewer = create_viewer(scene_with_visible(c.n, c.visible));
    ASSERT_TRUE(viewer) << viewer.error().message();
    run_preprocess(*viewer, exact_camera());
    EXPECT_EQ(instance_count(*viewer), c.visible);
    EXPECT_EQ(sort_dispatch(*viewer), (std::vector<std::uint32_t>{c.blocks, 1, 1}));
    // Keys from the visible count to the end of the last block are 2.0;
    // beyond it the (initially zero) array is untouched.
    const std::size_t slots = padded_key_count(c.n);
    const std::vector<float> keys = depths(*viewer, slots);
    const std::size_t padded_end = std::size_t{c.blocks} * kSortBlockSize;
    for (std::size_t i = 0; i < slots; ++i) {
      if (i < c.visible) {
        ASSERT_GT(keys[i], 0.0f) << i;
        ASSERT_LT(keys[i], 1.0f) << i;
      } else {
        ASSERT_EQ(keys[i], i < padded_end ? 2.0f : 0.0f) << i;
      }
    }
  }
}

TEST_F(PreprocessTest, WithTheSortGivesTheFarToNearDrawOrder) {
  const std::uint32_t n = 50000, visible = 41000;
  const Gaussians scene = scene_with_visible(n, visible);
  auto viewer = create_viewer(scene);
  ASSERT_TRUE(viewer) << viewer.error().message();
  // Twice, as two frames: the second frame starts from the first one's state.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    run_preprocess(*viewer, exact_camera(), /*sort=*/true);
    ASSERT_EQ(instance_count(*viewer), visible);
    const std::vector<std::uint32_t> order = read_words(viewer->buffers().indirect_indices.get(), visible);
    const std::vector<float> keys = depths(*viewer, visible);
    std::vector<bool> seen(n, false);
    for (std::uint32_t i = 0; i < visible; ++i) {
      ASSERT_LT(order[i], visible) << "culled splat in the draw list";
      ASSERT_FALSE(seen[order[i]]) << "splat listed twice";
      seen[order[i]] = true;
      // Each key belongs to its splat, and keys ascend: farthest first.
      const float z = scene[order[i]].position[2];
      ASSERT_NEAR(keys[i], 1.0 - ndc_z(z), 1e-6);
      if (i > 0) {
        ASSERT_LE(keys[i - 1], keys[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace brisa
