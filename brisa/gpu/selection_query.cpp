// The Query records of selection_query.h.
#include "brisa/gpu/selection_query.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisa {
namespace {

// Packs selection shapes and hit points into Query records, tagging the first word and laying the
// coordinates out in the four floats. The operation has to stay below 256, since a larger value
// would spill into the type byte.
std::uint32_t query_word(std::uint32_t type, std::uint32_t op) { return (type << 24) | (op << 16); }

std::uint32_t rounded_radius(float radius) {
  constexpr double kMost = std::numeric_limits<std::uint32_t>::max();
  if (!(radius > 0.0f)) return 0;  // negative, zero and NaN
  // Halves round away from zero, so 2.5 gives 3. The clamp is done in double, which holds the
  // 32-bit maximum exactly, and keeps the cast in range even for infinity.
  return static_cast<std::uint32_t>(std::min(std::round(double{radius}), kMost));
}

}  // namespace

Query rect_query(const ScreenRect& rect, SelectionOp op) {
  Query q;
  q.content_u32[0] = query_word(kQueryTypeRect, static_cast<std::uint32_t>(op));
  // Corners (30, 5) and (10, 20) become (10, 5, 30, 20).
  q.content_f32 = {std::min(rect.min[0], rect.max[0]), std::min(rect.min[1], rect.max[1]),
                   std::max(rect.min[0], rect.max[0]), std::max(rect.min[1], rect.max[1])};
  return q;
}

Query brush_query(const BrushStroke& stroke, SelectionOp op) {
  Query q;
  q.content_u32[0] = query_word(kQueryTypeBrush, static_cast<std::uint32_t>(op));
  q.content_u32[1] = rounded_radius(stroke.radius);
  q.content_f32 = {stroke.from[0], stroke.from[1], stroke.to[0], stroke.to[1]};
  return q;
}

Query hit_query(std::array<float, 2> point) {
  Query q;
  q.content_u32[0] = query_word(kQueryTypeHit, kQuerySelectionOpNone);
  q.content_f32 = {point[0], point[1], 0.0f, 0.0f};
  return q;
}

}  // namespace brisa
