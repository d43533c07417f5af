// Throughput of reading and packing splat scenes, on files generated once
// into a temporary folder: 1,000,000 splats in the standard 62-property
// binary layout (248 MB), the same data with its properties in another order,
// and 100,000 splats as ASCII.
//   bench_ply [--benchmark_* flags]
// Compare: BM_PlainRead1M (the file's bytes read in the loader's 1 MiB
// blocks) with BM_LoadPacked (the raw fast path packing as it reads, what the
// application, qorm-info and qorm-render do), both with the file in the page
// cache; BM_PlainRead1MUncached with BM_LoadPackedUncached, the same with the
// file dropped from the page cache before each read, so that its bytes come
// from the disk (or whatever caches lie below this system); BM_PlainRead (8192-byte reads)
// with BM_LoadRaw (the loaded, unpacked splats). Each load reports its peak
// resident memory (peak_rss_MB, the process's high-water mark reset before
// the benchmark) and that peak over the file size (peak_per_file).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/packing.h"
#include "brisa/scene/ply_record_packing.h"
#include "brisa/scene/ply_splat_record.h"
#include "brisa/scene/byte_source.h"
#include "lib/demo_scene.h"
#include "lib/ply_writer.h"
#include "platform/log.h"
#include "brisa/scene/ply_metadata.h"

namespace {

namespace fs = std::filesystem;
using qorm::tools::PlyWriteFormat;

constexpr std::uint64_t kSplats = 1'000'000;
constexpr std::uint64_t kAsciiSplats = 100'000;

struct Files {
  fs::path dir, standard, shuffled, ascii;
};
Files g_files;

fs::path write_scene(const fs::path& path, PlyWriteFormat format, std::uint64_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  qorm::tools::write_splat_ply(
      out, count, [&](std::uint64_t i) { return qorm::tools::demo_splat(i, count, 1); }, format,
      qorm::tools::demo_camera());
  return path;
}

void report(benchmark::State& state, std::uint64_t bytes, std::uint64_t splats) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * splats));
}

// The process's resident memory high-water mark in bytes (VmHWM).
std::uint64_t peak_rss() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  std::uint64_t kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb * 1024;
}

// Resets the high-water mark to the current resident size (Linux 4.0+).
void reset_peak_rss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void report_peak(benchmark::State& state, const fs::path& file) {
  const double peak = static_cast<double>(peak_rss());
  state.counters["peak_rss_MB"] = peak / 1e6;
  state.counters["peak_per_file"] = peak / static_cast<double>(fs::file_size(file));
}

// Drops the file's pages from the page cache (written back first, since
// dirty pages stay), outside the timing.
void evict_from_page_cache(benchmark::State& state, const fs::path& path) {
  state.PauseTiming();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  state.ResumeTiming();
}

// The whole file through a buffer of `Size` bytes, nothing done with it.
template <std::size_t Size, bool Uncached = false>
void BM_PlainReadWith(benchmark::State& state) {
  std::unique_ptr<std::byte[]> buf(new std::byte[Size]);
  for (auto _ : state) {
    if (Uncached) evict_from_page_cache(state, g_files.standard);
    auto file = brisa::FileSource::open(g_files.standard);
    std::uint64_t total = 0;
    for (;;) {
      auto got = file->read(std::span(buf.get(), Size));
      if (!got || *got == 0) break;
      total += *got;
    }
    benchmark::DoNotOptimize(total);
  }
  report(state, fs::file_size(g_files.standard), kSplats);
}
void BM_PlainRead(benchmark::State& state) { BM_PlainReadWith<8192>(state); }
// The loader's block: 4228 records of 248 bytes.
constexpr std::size_t kLoaderBlock = (std::size_t{1} << 20) / 248 * 248;
void BM_PlainRead1M(benchmark::State& state) { BM_PlainReadWith<kLoaderBlock>(state); }
void BM_PlainRead1MUncached(benchmark::State& state) { BM_PlainReadWith<kLoaderBlock, true>(state); }

void BM_ReadPlyMetadata(benchmark::State& state) {
  for (auto _ : state) {
    auto meta = brisa::read_ply_metadata(g_files.standard);
    if (!meta) state.SkipWithError(meta.error().c_str());
    benchmark::DoNotOptimize(meta);
  }
  report(state, fs::file_size(g_files.standard), kSplats);
}

void load(benchmark::State& state, const fs::path& path, std::uint64_t count) {
  reset_peak_rss();
  for (auto _ : state) {
    auto splats = qorm::load_gaussians(path);
    if (!splats || splats->size() != count) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(splats);
  }
  report(state, fs::file_size(path), count);
  report_peak(state, path);
}

void load_packed(benchmark::State& state, const fs::path& path, std::uint64_t count, bool uncached = false) {
  reset_peak_rss();
  for (auto _ : state) {
    if (uncached) evict_from_page_cache(state, path);
    auto packed = qorm::load_packed_gaussians(path);
    if (!packed || packed->size() != count) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(packed);
  }
  report(state, fs::file_size(path), count);
  report_peak(state, path);
}

void BM_LoadPacked(benchmark::State& state) { load_packed(state, g_files.standard, kSplats); }
void BM_LoadPackedUncached(benchmark::State& state) { load_packed(state, g_files.standard, kSplats, true); }
void BM_LoadPackedGeneralBinary(benchmark::State& state) { load_packed(state, g_files.shuffled, kSplats); }

void BM_LoadRaw(benchmark::State& state) { load(state, g_files.standard, kSplats); }
void BM_LoadGeneralBinary(benchmark::State& state) { load(state, g_files.shuffled, kSplats); }
void BM_LoadAscii(benchmark::State& state) { load(state, g_files.ascii, kAsciiSplats); }

// The vertex data of the standard file, read once (header skipped).
const std::vector<std::byte>& standard_records() {
  static const std::vector<std::byte> records = [] {
    std::ifstream in(g_files.standard, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && line != "end_header") {
    }
    std::vector<std::byte> bytes(kSplats * sizeof(brisa::PlySplatRecord));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }();
  return records;
}

// Conversion alone, as the loader converts: one 1 MiB block of the file's
// vertices (in the caches, as a block just read is) packed over and over
// into the successive parts of an output array that is reused (warm
// pages), on one thread, by the path given as the argument (0 portable, 1
// AVX2).
void BM_PackRecords(benchmark::State& state) {
  const auto path = static_cast<brisa::RecordPackingPath>(state.range(0));
  if (!brisa::record_packing_available(path)) {
    state.SkipWithError("not on this processor");
    return;
  }
  constexpr std::size_t kBlock = (std::size_t{1} << 20) / sizeof(brisa::PlySplatRecord);
  const std::vector<std::byte> block(standard_records().begin(),
                                     standard_records().begin() + kBlock * sizeof(brisa::PlySplatRecord));
  brisa::PackedArray out(kSplats);
  for (auto _ : state) {
    for (std::size_t first = 0; first < kSplats; first += kBlock) {
      brisa::pack_ply_records(path, block.data(), out.span().subspan(first, std::min(kBlock, kSplats - first)));
    }
    benchmark::DoNotOptimize(out.span().data());
  }
  report(state, kSplats * sizeof(brisa::PlySplatRecord), kSplats);
}

// What the first touch of a fresh packed array costs: the kernel clears each
// page (large pages where it grants them) before the first write.
void BM_FreshPackedPages(benchmark::State& state) {
  for (auto _ : state) {
    brisa::PackedArray out(kSplats);
    auto* bytes = reinterpret_cast<volatile std::uint8_t*>(out.span().data());
    for (std::size_t at = 0; at < kSplats * sizeof(brisa::PackedGaussian); at += 4096) bytes[at] = 1;
  }
  report(state, kSplats * sizeof(brisa::PackedGaussian), kSplats);
}

void BM_Pack(benchmark::State& state) {
  const auto splats = qorm::load_gaussians(g_files.standard);
  if (!splats) {
    state.SkipWithError(splats.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto packed = brisa::pack_gaussians(*splats);
    benchmark::DoNotOptimize(packed.data());
  }
  report(state, kSplats * sizeof(brisa::Gaussian), kSplats);
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainRead1M)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadPacked)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainRead1MUncached)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadPackedUncached)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadPackedGeneralBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_PackRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1);
BENCHMARK(BM_FreshPackedPages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadPlyMetadata)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGeneralBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadAscii)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  spdlog::set_level(spdlog::level::warn);  // no "Reading PLY format" line per iteration
  for (auto target : {"brisa::gaussian", "qorm::ply_loader"}) qorm::log::get(target)->set_level(spdlog::level::warn);
  g_files.dir = fs::temp_directory_path() / ("qorm_bench_ply_" + std::to_string(::getpid()));
  fs::create_directories(g_files.dir);
  g_files.standard = write_scene(g_files.dir / "standard.ply", PlyWriteFormat::BinaryLittleEndian, kSplats);
  g_files.shuffled = write_scene(g_files.dir / "shuffled.ply", PlyWriteFormat::Shuffled, kSplats);
  g_files.ascii = write_scene(g_files.dir / "ascii.ply", PlyWriteFormat::Ascii, kAsciiSplats);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_files.dir);
  return 0;
}
