// Small layout helpers shared by the panels: vertical space, headings,
// coloured labels, the framed group, the busy spinner and the drawn delete
// mark. They only draw with ImGui; the caller owns all state.
#pragma once
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/ui/ui_colors.h"
#include "platform/window_frame.h"

namespace qorm::ui {

// Moves the layout cursor down by `points` (in addition to the item spacing
// already applied after the previous item).
void space(float points);

// A section heading: text size 15, strong.
void heading(std::string_view text);
// A plain label in the given colour (text may span lines).
void colored_label(Rgb color, std::string_view text);
// A label at text size 11 in the given colour.
void small_label(Rgb color, std::string_view text);

// A horizontal separator line across the content region only (ImGui's own
// runs across the whole window, past a framed group's edge).
void separator();

// A button `width` points wide (when 0: as wide as its label, but at most
// the available width) whose label is broken into lines at blanks where it
// would not fit. `label` may carry an
// "##id" suffix. Returns true when clicked.
bool wrapping_button(const char* label, float width = 0.0f);

// Shows `text` in the given colour, wrapped to the available width. A text
// longer than `visible_lines` wrapped lines shows only its end (the last
// lines, at most a few kilobytes, see text_tail) in a scroll area
// `visible_lines` high that starts scrolled to the bottom. `id` names the
// area. Returns true when part of the text was left out.
bool bounded_text(const char* id, Rgb color, std::string_view text, int visible_lines);
// The height bounded_text takes for `text` at the available width.
float bounded_text_height(std::string_view text, int visible_lines);

// The standard group frame around the section drawn between begin and end:
// a 6-point inner margin and the theme's border colour and rounding. The
// content's available width is reduced so widgets stay inside the frame.
// Nesting is not supported. The frame's rectangle is noted for the layout
// dump under `probe_name` (see layout_probe.h).
class FramedGroup {
 public:
  explicit FramedGroup(const char* probe_name = "group");
  ~FramedGroup();
  FramedGroup(const FramedGroup&) = delete;
  FramedGroup& operator=(const FramedGroup&) = delete;

 private:
  const char* probe_name_;
  ImVec2 start_;
  float right_;
  float saved_content_max_x_;
  float saved_work_max_x_;
};

// A small rotating busy indicator one text line high. Keeps the window
// repainting while it is drawn (it asks `frame` for another frame).
void spinner(platform::Frame& frame);

// A small button showing a drawn waste-bin mark (the delete mark of the
// preset rows; the fonts cannot carry it). `id` must be unique in the
// current ID scope. Returns true when clicked.
bool trash_button(const char* id);

// The box of a job running in the background (a load, a save, an export):
// `label` in grey, a bar at `fraction` (0 to 1) with its percentage, and a
// Cancel button labelled `cancel`, whose ImGui id and layout-dump name is
// `id`. Returns true when Cancel was clicked.
bool progress_box(std::string_view label, float fraction, std::string_view cancel, const char* id);

}  // namespace qorm::ui
