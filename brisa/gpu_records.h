// The GPU records the splat stages share, laid out as WGSL's uniform/storage
// rules place them (a vec3 is aligned to 16 bytes), with their initial values.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "brisa/camera_record.h"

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

// Draw-indirect arguments; instance_count is the visible count.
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

static_assert(std::is_trivially_copyable_v<ModelTransform> && std::is_trivially_copyable_v<Query>);

}  // namespace brisa
