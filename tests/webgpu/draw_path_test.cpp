// The choice between the raster pipeline and the tile renderer: one rule,
// by adapter type and whether the scene has a tile path.
#include <gtest/gtest.h>

#include <string_view>

#include "gpu_renderer/gpu_renderer.h"

namespace qorm {
namespace {

TEST(ChooseDrawPath, TilesOnlyOnACpuAdapterWithATilePath) {
  struct Case {
    WGPUAdapterType adapter;
    bool tile_path;
    DrawPath path;
    std::string_view reason;
  };
  const Case cases[] = {
      {WGPUAdapterType_CPU, true, DrawPath::Tiles, "CPU adapter"},
      {WGPUAdapterType_CPU, false, DrawPath::Raster, "CPU adapter, but the scene has no tile path"},
      {WGPUAdapterType_DiscreteGPU, true, DrawPath::Raster, "not a CPU adapter"},
      {WGPUAdapterType_IntegratedGPU, true, DrawPath::Raster, "not a CPU adapter"},
      {WGPUAdapterType_Unknown, true, DrawPath::Raster, "not a CPU adapter"},
  };
  for (const Case& c : cases) {
    const DrawPathChoice choice = choose_draw_path(c.adapter, c.tile_path);
    EXPECT_EQ(choice.path, c.path) << c.reason;
    EXPECT_EQ(choice.reason, c.reason);
  }
}

}  // namespace
}  // namespace qorm
