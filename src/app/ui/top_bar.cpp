// Top bar layout.
#include "app/ui/top_bar.h"

#include <algorithm>

#include <imgui_internal.h>

#include "app/ui/layout_probe.h"
#include "app/version.h"
#include "app/ui/panel_window.h"
#include "app/scene/scene_name.h"
#include "app/ui/ui_widgets.h"
#include "platform/fonts.h"

namespace qorm {
namespace {

constexpr float kRowHeight = 24.0f;

// Lays items along the row, each vertically centred on it.
class Row {
 public:
  Row(ImVec2 origin, float spacing) : x_(origin.x), top_(origin.y), spacing_(spacing) {}

  void image(ImTextureID texture, float size) {
    ImGui::SetCursorScreenPos(ImVec2(x_, top_ + (kRowHeight - size) * 0.5f));
    ImGui::Image(texture, ImVec2(size, size));
    x_ = ImGui::GetItemRectMax().x + spacing_;
  }

  void text(ImFont* font, Rgb color, std::string_view s) {
    ImGui::PushFont(font);
    // Needs the font pushed above: the line height is that of the current font, so heading, body
    // and small texts each centre on their own height.
    ImGui::SetCursorScreenPos(ImVec2(x_, top_ + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(color));
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    x_ = ImGui::GetItemRectMax().x + spacing_;
  }

  float x() const { return x_; }

 private:
  float x_, top_, spacing_;
};

// Lays items from the right edge leftwards, each vertically centred.
class RightToLeft {
 public:
  // x_ is the right edge still free. A label moves it left by its width before it is drawn, and by
  // a gap afterwards.
  RightToLeft(float right, float top, float spacing) : x_(right), top_(top), spacing_(spacing) {}

  bool selectable(const char* label, bool selected) {
    const ImVec2 size = ImGui::CalcTextSize(label);
    x_ -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(x_, top_ + (kRowHeight - size.y) * 0.5f));
    // The explicit size confines the highlight and the click area to the label; with a zero width
    // a Selectable would stretch right over the items already placed.
    const bool clicked = ImGui::Selectable(label, selected, 0, size);
    x_ -= spacing_ * 2;  // selectables reach half the spacing past their label
    return clicked;
  }

  void separator() {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x_, top_ + 2), ImVec2(x_, top_ + kRowHeight - 2),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    x_ -= spacing_ * 2;
  }

  // A text that ends here; when it would reach left of `left` it is cut
  // there with an ellipsis.
  void text(Rgb color, std::string_view s, float left) {
    const ImVec2 size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
    // With x_ at 500, left at 450 and a text 80 wide, width is 50 and the name ends in an
    // ellipsis. When left lies beyond x_, the width is 0 and not negative.
    const float width = std::min(size.x, std::max(x_ - left, 0.0f));
    x_ -= width;
    const ImVec2 min(x_, top_ + (kRowHeight - size.y) * 0.5f);
    const ImVec2 max(x_ + width, min.y + size.y);
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(color));
    // This call only draws and adds no layout item; the Dummy of the same size below, at the
    // cursor set to min, gives the name an item rectangle.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), min, max, max.x, max.x, s.data(), s.data() + s.size(),
                              &size);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(width, size.y));
    ui::note_item("top.file_name");
    x_ -= spacing_;
  }

 private:
  float x_, top_, spacing_;
};

}  // namespace

void draw_top_bar(MainApp& app, const TextTable& table) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, kTopBarHeight));
  ui::begin_panel("##top_bar", colors::kTopBar, ImVec2(12, 8), ImGuiWindowFlags_NoResize);

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const platform::FontSet fonts = platform::ui_fonts();
  Row row(origin, spacing);
  if (app.logo_texture) row.image(*app.logo_texture, 24.0f);
  row.text(fonts.heading, colors::kProduct, "QORM");
  row.text(fonts.body, colors::kTitle, table.app_title);
  row.text(fonts.small, colors::kByline, kBylineText);
  ui::note_item("top.byline");

  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  RightToLeft group(right, origin.y, spacing);
  // Placed first, so English stands rightmost with Chinese to its left. A click changes
  // app.language at once, but `table` was passed in by the caller, so the title drawn above
  // changes no sooner than the next call.
  if (group.selectable("English", app.language == Language::English)) app.language = Language::English;
  ui::note_item("toggle.english");
  if (group.selectable("\u4e2d\u6587", app.language == Language::Chinese)) app.language = Language::Chinese;
  ui::note_item("toggle.chinese");
  group.separator();
  // row.x() already lies one gap past the byline. One more gap gives the leftmost point the name
  // may reach, so a long name is shortened instead of running over the byline.
  if (app.current_file) group.text(colors::kFileName, scene_file_name(*app.current_file), row.x() + spacing);

  ui::end_panel();
}

}  // namespace qorm
