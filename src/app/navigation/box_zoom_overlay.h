// The box-zoom rectangle drawn over the rendered scene while a box is armed.
#pragma once
#include <array>
#include <cstdint>

struct ImDrawList;

namespace qorm {

struct MainApp;

// What the overlay draws, in window points: the fill over [min, max] and
// a 1.5-point outline whose stroke lies entirely outside that rectangle
// (its centre line runs 0.75 points outside the edge). Square corners.
struct BoxOverlayShape {
  std::array<float, 2> min, max;                   // component-wise min and max of box_start, box_end
  std::array<float, 2> stroke_min, stroke_max;     // centre line of the outline
  float stroke_width = 1.5f;
  std::array<std::uint8_t, 4> fill{100, 180, 255, 30};
  std::array<std::uint8_t, 4> outline{100, 180, 255, 255};
};

BoxOverlayShape box_overlay_shape(const std::array<float, 2>& start, const std::array<float, 2>& end);

// Draws the rectangle spanned by app.box_start and app.box_end onto
// `draw_list` (fill first, then the outline). The caller draws it only while
// app.box_active is true, after the scene's paint callback.
void draw_box_overlay(ImDrawList* draw_list, const MainApp& app);

}  // namespace qorm
