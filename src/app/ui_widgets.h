// Small layout helpers shared by the panels: vertical space, headings,
// coloured labels, the framed group, the busy spinner and the drawn delete
// mark. They only draw with ImGui; the caller owns all state.
#pragma once
#include <string_view>

#include <imgui.h>

#include "app/ui_colors.h"

namespace qorm::ui {

// Text sizes in points.
inline constexpr float kSmallTextSize = 11.0f;
inline constexpr float kHeadingTextSize = 15.0f;
inline constexpr float kHintTextSize = 18.0f;

// Moves the layout cursor down by `points` (in addition to the item spacing
// already applied after the previous item).
void space(float points);

// A section heading: text size 15, strong.
void heading(std::string_view text);
// A plain label in the given colour (text may span lines).
void colored_label(Rgb color, std::string_view text);
// A label at text size 11 in the given colour.
void small_label(Rgb color, std::string_view text);

// The standard group frame around the section drawn between begin and end:
// a 6-point inner margin and the theme's border colour and rounding. The
// content's available width is reduced so widgets stay inside the frame.
// Nesting is not supported.
class FramedGroup {
 public:
  FramedGroup();
  ~FramedGroup();
  FramedGroup(const FramedGroup&) = delete;
  FramedGroup& operator=(const FramedGroup&) = delete;

 private:
  ImVec2 start_;
  float right_;
  float saved_content_max_x_;
  float saved_work_max_x_;
};

// A small rotating busy indicator one text line high. Keeps the window
// repainting while it is drawn (it asks the frame for another frame).
void spinner();

// A small button showing a drawn waste-bin mark (the delete mark of the
// preset rows; the fonts cannot carry it). `id` must be unique in the
// current ID scope. Returns true when clicked.
bool trash_button(const char* id);

}  // namespace qorm::ui
