// Converting a scene file into each format the program writes, as
// qorm-convert does (convert_scene_file: read, encode, write beside the
// name, fsync and rename), next to a plain read of the same file. The
// source is generated once into a temporary folder: the demo scene of
// 1,000,000 splats in the standard binary PLY layout (248 MB), given a faint
// third SH band so that every band is written.
//   bench_convert [--benchmark_* flags]
// Compare BM_Convert/<format> with BM_Read (the loaded splats, no writing):
// the difference is the encoder and the file's write. Outputs go to the same
// temporary folder, in the page cache; the disk's write-back is not waited
// for beyond the fsync before the rename.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/scene_file_writer.h"
#include "brisa/scene/scene_writer.h"
#include "lib/demo_scene.h"
#include "lib/ply_writer.h"
#include "platform/log.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSplats = 1'000'000;

fs::path g_dir, g_source;

// Splat i of the demo scene (degrees 1 and 2) with small degree-3 terms.
brisa::PlySplatRecord source_splat(std::uint64_t i) {
  brisa::PlySplatRecord r = qorm::tools::demo_splat(i, kSplats, 1);
  for (int ch = 0; ch < 3; ++ch) {
    for (int k = 8; k < 15; ++k) {
      r.values[brisa::PlySplatRecord::kFrest + 15 * ch + k] = 0.01f * static_cast<float>((i + 7 * k + ch) % 5) - 0.02f;
    }
  }
  return r;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSplats));
  state.counters["source_MB"] = static_cast<double>(fs::file_size(g_source)) / 1e6;
}

void BM_Read(benchmark::State& state) {
  for (auto _ : state) {
    auto splats = qorm::load_gaussians(g_source);
    if (!splats || splats->size() != kSplats) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(splats);
  }
  report(state);
}

// The output names by format, in the order of the argument.
constexpr const char* kOutputs[] = {"out.ply", "out.compressed.ply", "out.spz", "out.sog", "out.splat"};

void BM_Convert(benchmark::State& state) {
  const fs::path out = g_dir / kOutputs[state.range(0)];
  state.SetLabel(kOutputs[state.range(0)]);
  for (auto _ : state) {
    auto written = brisa::convert_scene_file(g_source, out, {}, nullptr);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(written);
  }
  report(state);
  state.counters["output_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
  fs::remove(out);
}

}  // namespace

// Wall time, and the CPU time of the whole process (the PLY read packs on a
// second thread).
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Convert)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->DenseRange(0, 4);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  spdlog::set_level(spdlog::level::warn);  // no "Reading PLY format" line per iteration
  qorm::log::get("brisa::gaussian")->set_level(spdlog::level::warn);
  g_dir = fs::temp_directory_path() / ("qorm_bench_convert_" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  g_source = g_dir / "source.ply";
  {
    std::ofstream out(g_source, std::ios::binary | std::ios::trunc);
    qorm::tools::write_splat_ply(
        out, kSplats, source_splat,
        qorm::tools::PlyWriteFormat::BinaryLittleEndian, qorm::tools::demo_camera());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}
