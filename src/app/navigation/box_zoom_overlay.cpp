// The box-zoom overlay, declared in box_zoom_overlay.h.
#include "app/navigation/box_zoom_overlay.h"

#include <algorithm>

#include <imgui.h>

#include "app/main_app.h"

namespace qorm {

BoxOverlayShape box_overlay_shape(const std::array<float, 2>& start, const std::array<float, 2>& end) {
  BoxOverlayShape s;
  s.min = {std::min(start[0], end[0]), std::min(start[1], end[1])};
  s.max = {std::max(start[0], end[0]), std::max(start[1], end[1])};
  float half = s.stroke_width / 2;
  s.stroke_min = {s.min[0] - half, s.min[1] - half};
  s.stroke_max = {s.max[0] + half, s.max[1] + half};
  return s;
}

void draw_box_overlay(ImDrawList* draw_list, const MainApp& app) {
  BoxOverlayShape s = box_overlay_shape(app.box_start, app.box_end);
  auto col = [](const std::array<std::uint8_t, 4>& c) { return IM_COL32(c[0], c[1], c[2], c[3]); };
  // ImGui blends with straight alpha: the fill is the colour at 30/255
  // coverage over the scene.
  draw_list->AddRectFilled(ImVec2(s.min[0], s.min[1]), ImVec2(s.max[0], s.max[1]), col(s.fill), 0.0f);
  // PathRect + PathStroke put the stroke's centre exactly on the given
  // rectangle (AddRect would pull it half a point inwards).
  draw_list->PathRect(ImVec2(s.stroke_min[0], s.stroke_min[1]), ImVec2(s.stroke_max[0], s.stroke_max[1]), 0.0f);
  draw_list->PathStroke(col(s.outline), ImDrawFlags_Closed, s.stroke_width);
}

}  // namespace qorm
