// Saving the shown scene from the window's side: the proposed name, and a
// save of the kept splats run on the saving thread to its status line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/scene/scene_save.h"
#include "brisa/scene/byte_source.h"
#include "brisa/scene/splat_scene_reader.h"
#include "temp_folder.h"

namespace qorm {
namespace {

TEST(SceneSave, ProposedNameDropsTheFormatsEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/room.ply", "room-edited.ply"},
      {"/d/room.compressed.ply", "room-edited.ply"},
      {"/d/Room.SPZ", "Room-edited.ply"},
      {"/d/a.b.sog", "a.b-edited.ply"},
      {"/d/x.splat", "x-edited.ply"},
      {"/d/noext", "noext-edited.ply"},
      {"/d/.ply", ".ply-edited.ply"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(proposed_save_name(in), std::filesystem::path(out)) << in;
}

// Runs the frame step until the save has ended.
void finish_save(MainApp& app) {
  for (int i = 0; i < 6000 && app.save_job; ++i) {
    poll_scene_save(app);
    if (app.save_job) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.save_job) << "the save did not end";
}

brisa::Gaussians read_scene(const std::filesystem::path& path) {
  auto source = brisa::FileSource::open(path);
  EXPECT_TRUE(source) << path;
  auto read = brisa::read_splat_scene(*source, path.extension().string());
  EXPECT_TRUE(read);
  return read ? std::move(*read) : brisa::Gaussians{};
}

TEST(SceneSave, WritesTheKeptSplatsAndSaysSo) {
  test::TempFolder dir;
  MainApp app;
  app.current_file = std::filesystem::path(QORM_FORMAT_FIXTURES) / "scene.ply";
  const brisa::Gaussians all = read_scene(*app.current_file);
  ASSERT_GE(all.size(), 3u);
  std::vector<std::uint32_t> deleted((all.size() + 31) / 32, 0);
  deleted[0] = 0b101;  // splats 0 and 2

  const auto target = dir.path() / "out.splat";
  start_scene_save(app, target, deleted);
  ASSERT_TRUE(app.save_job);
  finish_save(app);
  EXPECT_EQ(app.status, "Saved out.splat (" + std::to_string(all.size() - 2) + " gaussians)");
  const brisa::Gaussians saved = read_scene(target);
  ASSERT_EQ(saved.size(), all.size() - 2);
  EXPECT_NEAR(saved[0].position[0], all[1].position[0], 1e-6f) << "splat 1 comes first";

  // A failure keeps what was under the name.
  { std::ofstream(dir.path() / "keep.ply") << "old"; }
  start_scene_save(app, dir.path() / "keep.ply", std::vector<std::uint32_t>(3, 0));
  finish_save(app);
  EXPECT_EQ(app.status.text.rfind("Error: ", 0), 0u) << app.status;
  std::ifstream kept(dir.path() / "keep.ply");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

}  // namespace
}  // namespace qorm
