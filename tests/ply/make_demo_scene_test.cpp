// make-demo-scene end to end: every output format reads back as the same
// scene, which sits in front of the camera it carries.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/load_gaussians.h"
#include "ply_fixture.h"
#include "brisa/scene/ply_metadata.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int run_tool(std::vector<std::string> args) {
  args.insert(args.begin(), MAKE_DEMO_SCENE_EXE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  if (posix_spawn(&pid, MAKE_DEMO_SCENE_EXE, &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

TEST(MakeDemoScene, EveryFormatHoldsTheSameSceneInFrontOfItsCamera) {
  const fs::path dir = fs::path(testing::TempDir()) / "qorm_demo_scene";
  fs::create_directories(dir);
  brisa::Gaussians first;
  for (const char* format : {"binary_little_endian", "shuffled", "binary_big_endian", "ascii"}) {
    const fs::path path = dir / (std::string(format) + ".ply");
    ASSERT_EQ(run_tool({path.string(), "--count", "300", "--seed", "9", "--format", format}), 0) << format;
    auto splats = qorm::load_gaussians(path);
    ASSERT_TRUE(splats) << format << ": " << splats.error();
    ASSERT_EQ(splats->size(), 300u);
    if (first.empty()) first = *splats;
    EXPECT_TRUE(plytest::same_bits(*splats, first)) << format;
    // The camera goes only into the little-endian layouts, which the
    // metadata scan can read; the others scan to defaults or fail.
    const auto meta = brisa::read_ply_metadata(path);
    const bool little = std::string(format) == "binary_little_endian" || std::string(format) == "shuffled";
    const std::array<std::uint32_t, 2> expected_size = little ? std::array<std::uint32_t, 2>{1280, 720}
                                                              : std::array<std::uint32_t, 2>{512, 512};
    EXPECT_EQ(meta ? meta->image_size : expected_size, expected_size) << format;
    EXPECT_TRUE(meta || !little) << format;
  }
  for (const auto& g : first) {
    EXPECT_GT(g.position[2], 0.5f);  // ahead of the camera at the origin looking along +Z
    EXPECT_LT(std::hypot(g.position[0], g.position[1], g.position[2] - 4.0f), 5.0f);
    EXPECT_GT(g.color[3], 0);
    EXPECT_NEAR(std::hypot(std::hypot(g.rotation[0], g.rotation[1]), std::hypot(g.rotation[2], g.rotation[3])), 1.0f,
                1e-5f);
  }
  EXPECT_NE(first[0].sh[0][0], 0.0f);  // view-dependent colour
  EXPECT_NE(run_tool({(dir / "x.ply").string(), "--format", "nope"}), 0);
  EXPECT_NE(run_tool({}), 0);
}

}  // namespace
