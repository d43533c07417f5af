// The screen-space selection a Viewer answers: the shapes a user selects
// with (a rectangle, a brush stroke), how an answer combines with the
// selection so far, and the Query records (gpu_records.h) they become.
//
// Coordinates are those of the camera record's viewport: origin top-left,
// y down, in the units of CameraRecord::size (a point at size / 2 is the
// centre of the view).
#pragma once
#include <array>
#include <cstdint>

#include "brisa/gpu/gpu_records.h"

namespace brisa {

// How a query's answer changes the selection: Set replaces it, Add unites,
// Remove takes the answer out.
enum class SelectionOp : std::uint32_t {
  Set = kQuerySelectionOpSet,
  Remove = kQuerySelectionOpRemove,
  Add = kQuerySelectionOpAdd,
};

// A rectangle, edges included. The corners may come in any order (a drag
// from bottom-right to top-left): the query takes the smaller coordinate of
// each axis as its left or top edge.
struct ScreenRect {
  std::array<float, 2> min, max;
};

// A brush stroke: the points within `radius` of the segment from `from` to
// `to` (a disc for a zero-length stroke). The shader takes the radius as a
// whole number of units: it is rounded to the nearest, negative and NaN to 0.
struct BrushStroke {
  std::array<float, 2> from, to;
  float radius;
};

// The Query records (content_u32.x: type in bits 24-31, op in bits 16-23).
Query rect_query(const ScreenRect& rect, SelectionOp op);    // content_f32 = (left, top, right, bottom)
Query brush_query(const BrushStroke& stroke, SelectionOp op);  // content_f32 = (from, to), content_u32.y = radius
Query hit_query(std::array<float, 2> point);                  // content_f32.xy = point, no selection op

}  // namespace brisa
