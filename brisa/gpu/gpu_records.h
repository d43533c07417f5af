// The GPU records the splat stages share, laid out as WGSL's uniform/storage
// rules place them (a vec3 is aligned to 16 bytes), with their initial values,
// and their layouts as tables from which the WGSL declarations of the
// program's own shaders (projection, tiles) are made: each record is declared
// once, here (records_wgsl). The preprocess, sort, render and postprocess
// templates carry their own declarations of the records they read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "brisa/gpu/camera_record.h"

namespace brisa {

// Model matrix = translation(pos) * rotation(quat) * scale(scale). Uniform.
struct ModelTransform {
  std::array<float, 3> pos{0, 0, 0};     // offset 0
  float pad0 = 0;
  std::array<float, 4> quat{0, 0, 0, 1};  // offset 16: x, y, z, w
  std::array<float, 3> scale{1, 1, 1};    // offset 32
  float pad1 = 0;
};
static_assert(sizeof(ModelTransform) == 48);
static_assert(offsetof(ModelTransform, quat) == 16);
static_assert(offsetof(ModelTransform, scale) == 32);

inline constexpr std::uint32_t kDisplayModeSplat = 0;
inline constexpr std::uint32_t kDisplayModeEllipse = 1;
inline constexpr std::uint32_t kDisplayModePoint = 2;

// Splat size factor and display flags. Uniform.
struct GaussianTransform {
  float size = 1.0f;
  // Bytes from the least significant: display mode, SH degree (0-3),
  // no-SH0 flag (non-zero: base colour grey 0.5), unused.
  std::uint32_t flags = kDisplayModeSplat | (3u << 8);
};
static_assert(sizeof(GaussianTransform) == 8);

inline constexpr std::uint32_t kEditEnabled = 1;
inline constexpr std::uint32_t kEditHidden = 2;
inline constexpr std::uint32_t kEditOverrideColor = 4;

// Per-splat edit (element of the edit buffer; also the selection edit uniform).
struct GaussianEdit {
  // Byte 0: flags (kEdit*); bytes 1-3: unorm8 hue shift, saturation and value
  // factors, or an RGB colour with kEditOverrideColor.
  std::uint32_t flag_hsv = 0;
  // unorm8 contrast, exposure, gamma, alpha from the least significant byte.
  std::uint32_t contr_expo_gamma_alpha = 0;
};
static_assert(sizeof(GaussianEdit) == 8);

// The selection edit the Viewer starts with: not enabled; contrast and
// exposure neutral, gamma 1.0, alpha factor about 1.
inline constexpr GaussianEdit kNeutralSelectionEdit{0, 127u | (127u << 8) | (51u << 16) | (127u << 24)};

// Colour of selected splats. Uniform.
struct SelectionHighlight {
  std::array<float, 4> color{1.0f, 0.0f, 1.0f, 1.0f};
};
static_assert(sizeof(SelectionHighlight) == 16);

inline constexpr std::uint32_t kQueryTypeNone = 0;
inline constexpr std::uint32_t kQueryTypeHit = 1;
inline constexpr std::uint32_t kQueryTypeRect = 2;
inline constexpr std::uint32_t kQueryTypeBrush = 3;
inline constexpr std::uint32_t kQueryTypeTexture = 4;

inline constexpr std::uint32_t kQuerySelectionOpNone = 0;
inline constexpr std::uint32_t kQuerySelectionOpSet = 1;
inline constexpr std::uint32_t kQuerySelectionOpRemove = 2;
inline constexpr std::uint32_t kQuerySelectionOpAdd = 3;

// A screen-space query. content_u32.x: type in bits 24-31, selection
// operation in bits 16-23; content_u32.y: brush radius; content_f32: point,
// rectangle corners or stroke ends in viewport coordinates. All zero: none.
struct Query {
  std::array<std::uint32_t, 4> content_u32{};
  std::array<float, 4> content_f32{};
};
static_assert(sizeof(Query) == 32);

// One query answer: content_u32 = (splat index, 0, 0, 0); content_f32 = zero,
// or (depth, alpha, 0, 0) for hits.
struct QueryResult {
  std::array<std::uint32_t, 4> content_u32{};
  std::array<float, 4> content_f32{};
};
static_assert(sizeof(QueryResult) == 32);

// One visible splat as the render stage's vertices read it, written once
// per frame by its projection pass in draw order: the centre in clip space,
// the quad's two half-axes in clip units (x, y of each), the colour as four
// halves (r, g | b, a), the quad's half-extent in the fragment's Gaussian
// units and the splat's index. A splat not to be drawn has its centre at
// (0, 0, 2, 1) and zero axes.
struct SplatRecord {
  std::array<float, 4> clip{};
  std::array<float, 4> axes{};
  std::array<std::uint32_t, 2> color{};
  float extent = 0.0f;
  std::uint32_t index = 0;
};
static_assert(sizeof(SplatRecord) == 48);

// Draw-indirect arguments; instance_count is the visible count.
struct IndirectArgs {
  std::uint32_t vertex_count = 4;  // one triangle strip per splat
  std::uint32_t instance_count = 0;
  std::uint32_t first_vertex = 0;
  std::uint32_t first_instance = 0;
};
static_assert(sizeof(IndirectArgs) == 16);

// Dispatch-indirect arguments of the sort; x is the number of sort blocks.
struct RadixSortDispatchIndirectArgs {
  std::uint32_t x = 1;
  std::uint32_t y = 1;
  std::uint32_t z = 1;
};
static_assert(sizeof(RadixSortDispatchIndirectArgs) == 12);

// Keys per radix sort block: 256 invocations x 15 keys. The depth key array
// is sized and padded in whole blocks.
inline constexpr std::uint32_t kSortBlockSize = 3840;

// Whole sort blocks needed for n keys, times the block size.
constexpr std::uint64_t padded_key_count(std::uint64_t n) {
  return (n + kSortBlockSize - 1) / kSortBlockSize * kSortBlockSize;
}

// The tile shaders' parameters, written once per frame. Uniform.
struct TileParams {
  std::array<float, 4> viewport{};            // x, y, width, height in target pixels
  std::array<std::uint32_t, 4> scissor{};     // x0, y0, x1, y1 in target pixels, within the target and the band
  std::array<std::uint32_t, 2> target_size{};  // width, height
  std::array<std::uint32_t, 2> tiles{};        // tiles across, tiles down
  std::array<float, 4> background{};
  std::uint32_t pair_capacity = 0;
  std::uint32_t first_row = 0;  // the band's first row of tiles (the compositing's)
  std::array<std::uint32_t, 2> padding{};
};
static_assert(sizeof(TileParams) == 80);

// The tile lists' chunk dispatch (x, 1, 1) and the pair count before the
// capacity cut (the pairs a frame needs). Storage.
struct PairCount {
  std::uint32_t x = 0;
  std::uint32_t y = 1;
  std::uint32_t z = 1;
  std::uint32_t pairs = 0;
};
static_assert(sizeof(PairCount) == 16);

static_assert(std::is_trivially_copyable_v<ModelTransform> && std::is_trivially_copyable_v<Query>);

// [SECTION] The records' WGSL layout

// One member of a record as WGSL declares it: its name, its WGSL type, and
// its byte offset in the C++ record.
struct RecordMember {
  std::string_view name;
  std::string_view wgsl_type;
  std::size_t offset;
};

// A record shared by C++ and WGSL: its WGSL name, the C++ size (the WGSL
// array stride) and its members in order.
struct RecordLayout {
  std::string_view name;
  std::size_t size;
  std::span<const RecordMember> members;
};

namespace record_members {
inline constexpr RecordMember kCamera[]{
    {"view", "mat4x4<f32>", offsetof(CameraRecord, view)},
    {"proj", "mat4x4<f32>", offsetof(CameraRecord, proj)},
    {"size", "vec2<f32>", offsetof(CameraRecord, size)},
    {"padding", "vec2<f32>", offsetof(CameraRecord, padding)},
};
inline constexpr RecordMember kModelTransform[]{
    {"pos", "vec3<f32>", offsetof(ModelTransform, pos)},
    {"quat", "vec4<f32>", offsetof(ModelTransform, quat)},
    {"scale", "vec3<f32>", offsetof(ModelTransform, scale)},
};
inline constexpr RecordMember kGaussianTransform[]{
    {"size", "f32", offsetof(GaussianTransform, size)},
    {"flags", "u32", offsetof(GaussianTransform, flags)},
};
inline constexpr RecordMember kGaussianEdit[]{
    {"flag_hsv", "u32", offsetof(GaussianEdit, flag_hsv)},
    {"contr_expo_gamma_alpha", "u32", offsetof(GaussianEdit, contr_expo_gamma_alpha)},
};
inline constexpr RecordMember kSelectionHighlight[]{
    {"color", "vec4<f32>", offsetof(SelectionHighlight, color)},
};
inline constexpr RecordMember kQuery[]{
    {"content_u32", "vec4<u32>", offsetof(Query, content_u32)},
    {"content_f32", "vec4<f32>", offsetof(Query, content_f32)},
};
inline constexpr RecordMember kQueryResult[]{
    {"content_u32", "vec4<u32>", offsetof(QueryResult, content_u32)},
    {"content_f32", "vec4<f32>", offsetof(QueryResult, content_f32)},
};
inline constexpr RecordMember kSplatRecord[]{
    {"clip", "vec4<f32>", offsetof(SplatRecord, clip)},
    {"axes", "vec4<f32>", offsetof(SplatRecord, axes)},
    {"color", "vec2<u32>", offsetof(SplatRecord, color)},
    {"extent", "f32", offsetof(SplatRecord, extent)},
    {"index", "u32", offsetof(SplatRecord, index)},
};
inline constexpr RecordMember kIndirectArgs[]{
    {"vertex_count", "u32", offsetof(IndirectArgs, vertex_count)},
    {"instance_count", "u32", offsetof(IndirectArgs, instance_count)},
    {"first_vertex", "u32", offsetof(IndirectArgs, first_vertex)},
    {"first_instance", "u32", offsetof(IndirectArgs, first_instance)},
};
inline constexpr RecordMember kTileParams[]{
    {"viewport", "vec4<f32>", offsetof(TileParams, viewport)},
    {"scissor", "vec4<u32>", offsetof(TileParams, scissor)},
    {"target_size", "vec2<u32>", offsetof(TileParams, target_size)},
    {"tiles", "vec2<u32>", offsetof(TileParams, tiles)},
    {"background", "vec4<f32>", offsetof(TileParams, background)},
    {"pair_capacity", "u32", offsetof(TileParams, pair_capacity)},
    {"first_row", "u32", offsetof(TileParams, first_row)},
    {"padding1", "u32", offsetof(TileParams, padding)},
    {"padding2", "u32", offsetof(TileParams, padding) + 4},
};
inline constexpr RecordMember kPairCount[]{
    {"x", "u32", offsetof(PairCount, x)},
    {"y", "u32", offsetof(PairCount, y)},
    {"z", "u32", offsetof(PairCount, z)},
    {"pairs", "u32", offsetof(PairCount, pairs)},
};
}  // namespace record_members

// Every record the program's own shaders share with C++.
inline constexpr RecordLayout kRecordLayouts[]{
    {"Camera", sizeof(CameraRecord), record_members::kCamera},
    {"ModelTransform", sizeof(ModelTransform), record_members::kModelTransform},
    {"GaussianTransform", sizeof(GaussianTransform), record_members::kGaussianTransform},
    {"GaussianEdit", sizeof(GaussianEdit), record_members::kGaussianEdit},
    {"SelectionHighlight", sizeof(SelectionHighlight), record_members::kSelectionHighlight},
    {"Query", sizeof(Query), record_members::kQuery},
    {"QueryResult", sizeof(QueryResult), record_members::kQueryResult},
    {"SplatRecord", sizeof(SplatRecord), record_members::kSplatRecord},
    {"IndirectArgs", sizeof(IndirectArgs), record_members::kIndirectArgs},
    {"TileParams", sizeof(TileParams), record_members::kTileParams},
    {"PairCount", sizeof(PairCount), record_members::kPairCount},
};

// The WGSL struct declaration of one record.
std::string record_wgsl(const RecordLayout& record);

// The declarations of every record of kRecordLayouts: the prelude put in
// front of the program's own shaders.
std::string records_wgsl();

}  // namespace brisa
