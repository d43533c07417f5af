// The tile render stage's pipelines, buffers and per-frame passes.
#include "brisa/gpu/tile_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisa/gpu/gpu_records.h"
#include "brisa/gpu/gpu_util.h"
#include "brisa/gpu/stage_bindings.h"
#include "brisa_shaders.h"
#include "platform/log.h"
#include "platform/webgpu/render_targets.h"
#include "platform/webgpu/resources.h"
#include "platform/webgpu/strings.h"

namespace brisa {
namespace {

// Records a frame as a chain of GPU passes: binning writes (tile, record) pairs, a counting sort
// groups them by tile, and compositing writes the target before an indirect raster draw over it.
// The steps pass data through buffers named in the binding tables, and placement state kept by
// record_pair_count (clip, rows, tile counts) steers the later steps. Buffers sized by pairs are
// remade in set_pair_capacity and those sized by tiles in ensure_tiles, which also rebuilds the
// bind groups. Growth therefore has to come before the frame's first pass is recorded.
constexpr std::uint32_t kTileSize = TileRenderer::kTileSize;
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

// The binning's bindings (tile_bin.wgsl), declared in its shader from here.
constexpr StageBinding kBinBindings[]{
    {"params", BindingKind::Uniform, kCompute, "TileParams"},
    {"splat_records", BindingKind::ReadOnlyStorage, kCompute, "array<SplatRecord>"},
    {"indirect_args", BindingKind::ReadOnlyStorage, kCompute, "IndirectArgs"},
    {"splat_tiles", BindingKind::Storage, kCompute, "array<vec2<u32>>"},
    {"block_sums", BindingKind::Storage, kCompute, "array<u32>"},
    {"pair_count", BindingKind::Storage, kCompute, "PairCount"},
    {"pair_keys", BindingKind::Storage, kCompute, "array<u32>"},
    {"pair_records", BindingKind::Storage, kCompute, "array<u32>"},
    {"fallback_args", BindingKind::Storage, kCompute, "IndirectArgs"},
    {"gaussian_transform", BindingKind::Uniform, kCompute, "GaussianTransform"},
    {"query", BindingKind::Uniform, kCompute, "Query"},
    // Per invocation of count_tiles (block * 256 + invocation): the tiles its
    // records reach, so that write_pairs need not test them again for its prefix.
    {"invocation_sums", BindingKind::Storage, kCompute, "array<u32>"},
};

// The lists' bindings (tile_lists.wgsl).
constexpr StageBinding kListsBindings[]{
    {"pair_count", BindingKind::ReadOnlyStorage, kCompute, "PairCount"},
    {"params", BindingKind::Uniform, kCompute, "TileParams"},
    {"pair_keys", BindingKind::ReadOnlyStorage, kCompute, "array<u32>"},
    {"pair_records", BindingKind::ReadOnlyStorage, kCompute, "array<u32>"},
    {"chunk_counts", BindingKind::Storage, kCompute, "array<u32>"},
    {"tile_records", BindingKind::Storage, kCompute, "array<u32>"},
    {"tile_ranges", BindingKind::Storage, kCompute, "array<vec2<u32>>"},
};

// The compositing's bindings (tile_composite.wgsl); pair_records is bound to
// the records grouped by tile.
constexpr StageBinding kCompositeBindings[]{
    {"params", BindingKind::Uniform, kCompute, "TileParams"},
    {"splat_records", BindingKind::ReadOnlyStorage, kCompute, "array<SplatRecord>"},
    {"pair_records", BindingKind::ReadOnlyStorage, kCompute, "array<u32>"},
    {"tile_ranges", BindingKind::ReadOnlyStorage, kCompute, "array<vec2<u32>>"},
    {"picture", BindingKind::StorageTextureWrite, kCompute, "texture_storage_2d<rgba8unorm, write>"},
    // The raster fallback's draw arguments: a frame it draws has instances.
    {"fallback_args", BindingKind::ReadOnlyStorage, kCompute, "vec4<u32>"},
};
// The picture's index, 4, found at compile time. target_group puts the view there, and its buffer
// list holds a null at the same place, so moving the row means moving that null too.
constexpr std::uint32_t kPicture = binding_of(kCompositeBindings, "picture");

// A tile shader's text: the shared constants, records and declarations and
// the shader's bindings in front.
std::string tile_shader(std::string_view text, std::span<const StageBinding> bindings) {
  // The tile and chunk sizes are written into the shader text from the C++ constants, so both
  // sides divide by the same values; the text begins with "const tile_size: u32 = 16u;".
  return "const tile_size: u32 = " + std::to_string(kTileSize) + "u;\n" +
         "const chunk_pairs: u32 = " + std::to_string(TileRenderer::kChunkPairs) + "u;\n" + records_wgsl() +
         std::string(shaders::as_text(shaders::tile_common_wgsl())) + wgsl_declarations(bindings) + std::string(text);
}

// The stage's compute pipelines: shader, bindings and entry point.
struct TilePipeline {
  std::string_view label;
  // A function, so the table holds no text itself; for_each_tile_pipeline calls it when it builds
  // the source.
  std::string_view (*text)();
  std::span<const StageBinding> bindings;
  std::string_view entry_point;
};
// The order of the rows matters: create stores the pipeline of row i through the i-th pointer of
// its own list. Rows that share a shader also share a binding table, so one bind group serves the
// three binning steps and another the three list steps.
const TilePipeline kTilePipelines[]{
    {"Tile Renderer Count Pipeline", [] { return shaders::as_text(shaders::tile_bin_wgsl()); }, kBinBindings,
     "count_tiles"},
    {"Tile Renderer Scan Pipeline", [] { return shaders::as_text(shaders::tile_bin_wgsl()); }, kBinBindings,
     "scan_blocks"},
    {"Tile Renderer Pairs Pipeline", [] { return shaders::as_text(shaders::tile_bin_wgsl()); }, kBinBindings,
     "write_pairs"},
    {"Tile Renderer Chunk Count Pipeline", [] { return shaders::as_text(shaders::tile_lists_wgsl()); },
     kListsBindings, "count_chunks"},
    {"Tile Renderer Tile Scan Pipeline", [] { return shaders::as_text(shaders::tile_lists_wgsl()); },
     kListsBindings, "scan_tiles"},
    {"Tile Renderer Chunk Scatter Pipeline", [] { return shaders::as_text(shaders::tile_lists_wgsl()); },
     kListsBindings, "scatter_chunks"},
    {"Tile Renderer Composite Pipeline", [] { return shaders::as_text(shaders::tile_composite_wgsl()); },
     kCompositeBindings, "composite"},
};

// Makes (prepare) or gets (compute) each of kTilePipelines from the cache.
template <class Each>
void for_each_tile_pipeline(Each&& each) {
  // The source and the entries are locals of one pass through the loop, so whatever the callback
  // keeps beyond its call must not refer to them.
  for (const TilePipeline& p : kTilePipelines) {
    const std::string source = tile_shader(p.text(), p.bindings);
    const std::vector<WGPUBindGroupLayoutEntry> entries = layout_entries(p.bindings);
    each(qorm::gpu::ComputePipelineKey{.label = p.label, .entries = entries, .wgsl = source, .entry_point = p.entry_point});
  }
}

// Rounds up, so a partly covered tile at the edge counts: 1280 pixels give 80 tiles, 720 give 45
// and 721 give 46. Zero pixels give zero tiles.
constexpr std::uint32_t tiles_along(std::uint32_t pixels) { return (pixels + kTileSize - 1) / kTileSize; }

}  // namespace

// Takes 20 pairs per splat, but at least 1,048,576, which is the larger of the two up to 52,428
// splats. 100,000 splats give 2,000,000 pairs before padding.
std::uint64_t TileRenderer::default_pair_capacity(std::uint64_t splats) {
  // Above what the demo scenes need at 1280 x 720 as the application frames
  // them (the README's tile renderer figures). 12 bytes per pair (keys,
  // records, the records grouped by tile) and a count per tile and chunk of
  // the lists.
  return padded_key_count(std::max<std::uint64_t>(splats * 20, 1u << 20));
}

// Walks the same table with the same keys as create, so that create can find in the cache what was
// started here.
void TileRenderer::prepare(qorm::gpu::PipelineCache& pipelines) {
  for_each_tile_pipeline([&](const qorm::gpu::ComputePipelineKey& key) { pipelines.prepare_compute(key); });
}

// Makes the layouts and pipelines first, then the buffers whose size follows from the splat count,
// and last, through set_pair_capacity, the pair lists and the bind groups over all of them. A
// scene the stage can't draw returns before any buffer is made, which leaves bin_group_ empty and
// available() false.
TileRenderer TileRenderer::create(WGPUDevice device, const ViewerBuffers& buffers, const Renderer& renderer,
                                  std::uint64_t pair_capacity, qorm::gpu::PipelineCache* pipelines) {
  using namespace gpu_util;
  auto log = qorm::log::get("brisa::tile_renderer");
  std::optional<qorm::gpu::PipelineCache> own;
  // Without a shared cache a local one is made, which ends with this call; the layouts are cloned
  // so that the stage holds its own references to them.
  qorm::gpu::PipelineCache& cache = pipelines ? *pipelines : own.emplace(nullptr, device);
  TileRenderer t;
  t.device_ = device;
  t.bin_layout_ = cache.layout("Tile Renderer Binning Bind Group Layout", layout_entries(kBinBindings)).group.clone();
  t.lists_layout_ = cache.layout("Tile Renderer Lists Bind Group Layout", layout_entries(kListsBindings)).group.clone();
  t.composite_layout_ =
      cache.layout("Tile Renderer Composite Bind Group Layout", layout_entries(kCompositeBindings)).group.clone();
  {
    // In the order of kTilePipelines and of the same length. A swap between two steps with the
    // same layout would still bind without an error but run the wrong entry point, and a row added
    // to the table needs a pointer here.
    qorm::gpu::ComputePipeline* made[]{&t.count_pipeline_,      &t.scan_pipeline_,      &t.write_pipeline_,
                                       &t.chunk_count_pipeline_, &t.tile_scan_pipeline_, &t.chunk_scatter_pipeline_,
                                       &t.composite_pipeline_};
    std::size_t i = 0;
    for_each_tile_pipeline([&](const qorm::gpu::ComputePipelineKey& key) { *made[i++] = cache.compute(key); });
  }
  log->info("Tile renderer created");

  const std::uint64_t count = buffers.bindings.gaussians.count;
  // set_pair_capacity tests splat_records_, which is still empty on this return, and so does
  // nothing for such a stage.
  if (count == 0 || buffers.bindings.splat_records.split() || !renderer.splat_records()) return t;

  // Within one storage binding per array.
  const WGPULimits limits = device_limits(device);
  // The smaller limit in bytes, as a count of u32 values, rounded down to whole sort blocks. A
  // limit of 134,217,728 bytes allows 33,554,432 values before the rounding.
  const std::uint64_t most = std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize) / 4 /
                             kSortBlockSize * kSortBlockSize;
  t.most_pairs_ = most;
  // A first value only: ensure_tiles lowers it when the number of tiles asks for that.
  t.pair_limit_ = most;
  t.splat_records_ = renderer.splat_records().clone();
  t.indirect_args_ = buffers.indirect_args.clone();
  t.gaussian_transform_ = buffers.gaussian_transform.clone();
  t.query_ = buffers.query.clone();
  t.record_dispatch_ = buffers.radix_sort_indirect_args.clone();
  t.params_ = qorm::gpu::create_buffer(device, "Tile Renderer Params Buffer", sizeof(TileParams),
                                       WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  // One vec2<u32>, 8 bytes, per splat. This buffer and the two sums below depend on the splat
  // count alone, so they stay when the pair lists grow.
  t.splat_tiles_ = qorm::gpu::create_buffer(device, "Tile Renderer Splat Tiles Buffer", 8 * count,
                                            WGPUBufferUsage_Storage);
  t.block_sums_ = qorm::gpu::create_buffer(device, "Tile Renderer Block Sums Buffer",
                                           4 * (padded_key_count(count) / kSortBlockSize), WGPUBufferUsage_Storage);
  // 256 sums of 4 bytes for each sort block, to match the index block * 256 + invocation.
  t.invocation_sums_ = qorm::gpu::create_buffer(device, "Tile Renderer Invocation Sums Buffer",
                                                4 * 256 * (padded_key_count(count) / kSortBlockSize),
                                                WGPUBufferUsage_Storage);
  // Written by the binning, then used as the dispatch arguments of record_sort and as the source
  // of the read-back copy, hence the three usages.
  t.pair_count_ = qorm::gpu::create_buffer(device, "Tile Renderer Pair Count Buffer", sizeof(PairCount),
                                           WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect |
                                               WGPUBufferUsage_CopySrc);
  t.fallback_args_ = qorm::gpu::create_buffer(device, "Tile Renderer Fallback Args Buffer", sizeof(IndirectArgs),
                                              WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect);
  // The format has to be that of the storage texture in layout_entries, because both the
  // compositing and this pipeline write to the same target.
  t.fallback_pipeline_ = renderer.create_pipeline(cache, WGPUTextureFormat_RGBA8Unorm);
  t.render_group_ = renderer.bind_group().clone();
  t.needed_read_ = qorm::gpu::AsyncRead::create(device, "Tile Renderer Pair Count Read-back Buffer", sizeof(PairCount));
  // Room for 80 * 45 = 3600 tiles to begin with. It must be set before the next call, since
  // ensure_tiles divides by it.
  t.tile_capacity_ = std::uint64_t(tiles_along(1280)) * tiles_along(720);
  // Comes last because it ends in ensure_tiles, which binds the buffers made above.
  t.set_pair_capacity(pair_capacity != 0 ? pair_capacity : default_pair_capacity(count));
  return t;
}

// Replaces the three pair buffers whatever their present size, so it can shrink the lists as well
// as grow them. The contents are not carried over, so a frame has to be binned again before its
// lists are used.
void TileRenderer::set_pair_capacity(std::uint64_t pairs) {
  if (!splat_records_) return;  // no tile path
  // At least one pair, so that no buffer is empty, and the cap is applied after the padding so
  // that padding can't push the size over one binding.
  capacity_ = std::min(most_pairs_, padded_key_count(std::max<std::uint64_t>(pairs, 1)));
  qorm::log::get("brisa::tile_renderer")->debug("Tile lists for {} pairs", capacity_);
  pair_keys_ = qorm::gpu::create_buffer(device_, "Tile Renderer Pair Keys Buffer", 4 * capacity_,
                                        WGPUBufferUsage_Storage);
  pair_records_ = qorm::gpu::create_buffer(device_, "Tile Renderer Pair Records Buffer", 4 * capacity_,
                                           WGPUBufferUsage_Storage);
  tile_records_ = qorm::gpu::create_buffer(device_, "Tile Renderer Tile Records Buffer", 4 * capacity_,
                                           WGPUBufferUsage_Storage);
  // An empty group is also what gets ensure_tiles past its early return, as the tile capacity
  // passed below has not changed.
  bin_group_ = {};  // ensure_tiles binds the new buffers
  ensure_tiles(tile_capacity_);
}

// Makes sure the lists cover this many tiles. The tile capacity only grows, so going back to a
// smaller target remakes nothing.
void TileRenderer::ensure_tiles(std::uint64_t tiles) {
  if (tiles <= tile_capacity_ && bin_group_) return;
  tile_capacity_ = std::max(tiles, tile_capacity_);
  tile_ranges_ = qorm::gpu::create_buffer(device_, "Tile Renderer Tile Ranges Buffer", 8 * tile_capacity_,
                                          WGPUBufferUsage_Storage);
  // A count per tile and chunk, within one binding: lists that would need
  // more chunks for this many tiles are cut to fewer pairs.
  const std::uint64_t most_chunks = std::max<std::uint64_t>(most_pairs_ / tile_capacity_, 1);
  pair_limit_ = std::min(most_pairs_, most_chunks * kChunkPairs);
  // Only the number is lowered here; the pair buffers keep the size they were made with, which is
  // then more than enough.
  capacity_ = std::min(capacity_, pair_limit_);
  // Rounds up, so a last chunk may be partly filled: 1,048,576 pairs need 18 chunks, and with 3600
  // tiles 64,800 counts.
  const std::uint64_t chunks = (capacity_ + kChunkPairs - 1) / kChunkPairs;
  chunk_counts_ = qorm::gpu::create_buffer(device_, "Tile Renderer Chunk Counts Buffer", 4 * chunks * tile_capacity_,
                                           WGPUBufferUsage_Storage);
  // In the order of kBinBindings. The array takes its length from the table but can't check the
  // order, so a new row needs its buffer at the same place here.
  const std::array<WGPUBuffer, std::size(kBinBindings)> bound{params_.get(),        splat_records_.get(), indirect_args_.get(),
                                         splat_tiles_.get(),   block_sums_.get(),    pair_count_.get(),
                                         pair_keys_.get(),     pair_records_.get(),  fallback_args_.get(),
                                         gaussian_transform_.get(), query_.get(), invocation_sums_.get()};
  bin_group_ = gpu_util::create_buffer_bind_group(device_, "Tile Renderer Binning Bind Group", bin_layout_.get(), bound);
  // The order of kListsBindings, which differs from the binning's: the pair count comes first and
  // the params second.
  const std::array<WGPUBuffer, std::size(kListsBindings)> lists_bound{pair_count_.get(),    params_.get(),       pair_keys_.get(),
                                              pair_records_.get(),  chunk_counts_.get(), tile_records_.get(),
                                              tile_ranges_.get()};
  lists_group_ = gpu_util::create_buffer_bind_group(device_, "Tile Renderer Lists Bind Group", lists_layout_.get(),
                                                    lists_bound);
  // The composite group refers to the tile ranges and tile records of before, so it is dropped and
  // target_group makes a new one at the next compositing.
  composite_group_ = {};
  composite_target_ = {};
}

// Returns the compositing's bind group for this view, made anew when the view changes or
// ensure_tiles has dropped the old one. Only one is kept, so a caller that alternates between two
// views makes a group each time.
WGPUBindGroup TileRenderer::target_group(WGPUTextureView target) {
  if (composite_group_ && composite_target_.get() == target) return composite_group_.get();
  // In table order; the picture is the target.
  const std::array<WGPUBuffer, std::size(kCompositeBindings)> bound{
      params_.get(), splat_records_.get(), tile_records_.get(), tile_ranges_.get(), nullptr, fallback_args_.get()};
  std::array<WGPUBindGroupEntry, std::size(kCompositeBindings)> entries{};
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    entries[i].binding = i;
    // A bind group entry holds either a view or a buffer; the other stays null from the zeroed
    // array.
    if (i == kPicture) {
      entries[i].textureView = target;
    } else {
      entries[i].buffer = bound[i];
      entries[i].size = WGPU_WHOLE_SIZE;
    }
  }
  WGPUBindGroupDescriptor desc{};
  desc.label = qorm::gpu::view("Tile Renderer Composite Bind Group");
  desc.layout = composite_layout_.get();
  desc.entryCount = entries.size();
  desc.entries = entries.data();
  composite_group_.reset(wgpuDeviceCreateBindGroup(device_, &desc));
  // Holding a reference keeps the view alive, so its handle can't be given to a new view and be
  // mistaken for this one in the test above.
  composite_target_ = qorm::gpu::TextureView::retain(target);
  return composite_group_.get();
}

// Growing comes first because it replaces buffers and bind groups that the passes below refer to.
// The copy for the read-back comes last, after the binning has written the count.
void TileRenderer::record(WGPUCommandEncoder encoder, WGPUQueue queue, WGPUTextureView target,
                          const TilePlacement& place) {
  if (!available() || place.width == 0 || place.height == 0) return;
  grow_lists();
  record_pair_count(encoder, queue, place);
  record_sort(encoder);
  record_composite(encoder, target);
  needed_read_.record(encoder, pair_count_.get(), 0);
}

// Enlarges the lists from the count of an earlier frame, so the frame that overflowed has already
// been recorded by then. It never waits and never shrinks them.
void TileRenderer::grow_lists() {
  needed_read_.start();  // the copy of an earlier record: submitted by now
  const auto bytes = needed_read_.take();
  // Nothing has been read back yet, so the lists stay as they are for this frame.
  if (!bytes || bytes->size() < kNeededPairsOffset + 4) return;
  std::uint32_t needed = 0;
  std::memcpy(&needed, bytes->data() + kNeededPairsOffset, sizeof needed);
  // A need of 2,000,000 asks for 2,500,000 pairs, summed in 64 bits so that a large count can't
  // wrap. The second test stops the buffers from being remade every frame once the limit is
  // reached.
  if (needed > capacity_ && capacity_ < pair_limit_) set_pair_capacity(std::uint64_t(needed) + needed / 4);
}

// Bins one frame and stores its placement, clip, rows and tile counts for record_sort and
// record_composite, which take no placement of their own. It can be called without record, so it
// repeats the checks.
void TileRenderer::record_pair_count(WGPUCommandEncoder encoder, WGPUQueue queue, const TilePlacement& place) {
  if (!available() || place.width == 0 || place.height == 0) return;
  const std::uint32_t tiles_x = tiles_along(place.width), tiles_y = tiles_along(place.height);
  // Has to run before the params are filled in, because it can lower capacity_ and replace the
  // bind group.
  ensure_tiles(std::uint64_t(tiles_x) * tiles_y);

  // The band's rows of tiles, and the scissor within the target and the band.
  first_row_ = std::min(place.tile_rows[0], tiles_y);
  // With 45 rows of tiles, {0, UINT32_MAX} gives 45 rows from 0 and {10, 20} gives 10 rows from
  // 10. A band past the end or with its ends reversed gives 0 rows.
  rows_ = std::max(std::min(place.tile_rows[1], tiles_y), first_row_) - first_row_;
  const auto clip = [](std::uint64_t v, std::uint64_t lo, std::uint64_t hi) {
    // std::clamp needs lo <= hi. With an empty band past the end of a target 721 pixels high, the
    // top is 736 and the bottom 721; the max then makes lo the result.
    return std::uint32_t(std::clamp<std::uint64_t>(v, lo, std::max(lo, hi)));
  };
  const std::uint64_t band_top = std::uint64_t(first_row_) * kTileSize;
  // The last row of tiles can reach beyond the target: 46 rows end at 736, which is cut to a
  // height of 721.
  const std::uint64_t band_bottom = std::min<std::uint64_t>(band_top + std::uint64_t(rows_) * kTileSize, place.height);
  // Turns x, y, width, height into two corners, adding in 64 bits so that a very large width can't
  // wrap. A full scissor of 720 rows with the band {10, 20} becomes y from 160 to 320.
  clip_ = {clip(place.scissor[0], 0, place.width), clip(place.scissor[1], band_top, band_bottom),
           clip(std::uint64_t(place.scissor[0]) + place.scissor[2], 0, place.width),
           clip(std::uint64_t(place.scissor[1]) + place.scissor[3], band_top, band_bottom)};
  // record_composite subtracts the corners as unsigned numbers, so the second must never lie
  // before the first.
  clip_[2] = std::max(clip_[2], clip_[0]);
  clip_[3] = std::max(clip_[3], clip_[1]);

  TileParams params{};
  params.viewport = place.viewport;
  params.scissor = clip_;
  params.first_row = first_row_;
  params.target_size = {place.width, place.height};
  params.tiles = {tiles_x, tiles_y};
  params.background = {place.background[0], place.background[1], place.background[2], 1.0f};
  params.pair_capacity = std::uint32_t(capacity_);
  // A queue write takes effect before the next submitted commands, not at this point of the
  // encoder. Two placements recorded before one submit would therefore both run with the later
  // params.
  wgpuQueueWriteBuffer(queue, params_.get(), 0, &params, sizeof params);
  tiles_x_ = tiles_x;
  tiles_y_ = tiles_y;
  placement_ = place;
  record_binning(encoder);
}

// Counts, scans and writes in one pass, each step reading what the one before left in the shared
// buffers. The params must already hold the placement, which record_pair_count sees to.
void TileRenderer::record_binning(WGPUCommandEncoder encoder) const {
  gpu_util::ComputePass pass(encoder, "Tile Renderer Binning Compute Pass");
  pass.set(count_pipeline_.get(), bin_group_.get());
  pass.dispatch_indirect(record_dispatch_.get());
  pass.set(scan_pipeline_.get(), bin_group_.get());
  // The scan is a single workgroup between two steps whose size comes from the viewer's indirect
  // arguments.
  pass.dispatch(1);
  pass.set(write_pipeline_.get(), bin_group_.get());
  pass.dispatch_indirect(record_dispatch_.get());
}

// Groups the pairs by tile: counts per chunk and tile, a scan over the counts, then the scatter
// into tile_records_. It relies on the binning for both the pairs and its dispatch size.
void TileRenderer::record_sort(WGPUCommandEncoder encoder) {
  gpu_util::ComputePass pass(encoder, "Tile Renderer Lists Compute Pass");
  pass.set(chunk_count_pipeline_.get(), lists_group_.get());
  // pair_count_ gives the dispatch size while it is also bound in the group. WebGPU allows that
  // because the lists bind it as read-only storage; a writable binding would be an error.
  pass.dispatch_indirect(pair_count_.get());
  pass.set(tile_scan_pipeline_.get(), lists_group_.get());
  pass.dispatch(1);
  pass.set(chunk_scatter_pipeline_.get(), lists_group_.get());
  pass.dispatch_indirect(pair_count_.get());
}

// Uses the rows, clip and placement stored by the last record_pair_count, so the target must be of
// that placement's size.
void TileRenderer::record_composite(WGPUCommandEncoder encoder, WGPUTextureView target) {
  {
    // The block ends this pass before the render pass begins, as an encoder can have only one pass
    // open.
    gpu_util::ComputePass pass(encoder, "Tile Renderer Composite Compute Pass");
    pass.set(composite_pipeline_.get(), target_group(target));
    // One workgroup per tile of the band, 80 x 45 for a whole 1280 x 720 target. The shader gets
    // the band's first row from the params, since workgroup numbers start at 0.
    if (rows_ != 0) pass.dispatch(tiles_x_, rows_);
  }
  // The raster fallback over the picture: draws no splat unless the pairs
  // did not fit (then the picture is the background alone).
  qorm::gpu::RenderPassEncoder pass = qorm::gpu::begin_loaded_pass(encoder, "Tile Renderer Fallback Pass", target);
  const TilePlacement& p = placement_;
  // The viewport is the whole placement's even for a band, so the splats keep their position and
  // size; the scissor below does the cutting.
  wgpuRenderPassEncoderSetViewport(pass.get(), p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3], 0.0f, 1.0f);
  wgpuRenderPassEncoderSetScissorRect(pass.get(), clip_[0], clip_[1], clip_[2] - clip_[0], clip_[3] - clip_[1]);
  wgpuRenderPassEncoderSetPipeline(pass.get(), fallback_pipeline_.get());
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, render_group_.get(), 0, nullptr);
  // The instance count comes from the GPU, so this draw is recorded each frame without knowing
  // here whether it will draw anything.
  wgpuRenderPassEncoderDrawIndirect(pass.get(), fallback_args_.get(), 0);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace brisa
