// Layout helpers shared by the panels.
#include "app/ui/ui_widgets.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include <imgui_internal.h>

#include "app/ui/layout_probe.h"
#include "app/ui/text_tail.h"
#include "platform/fonts.h"

namespace qorm::ui {
namespace {

constexpr float kGroupMargin = 6.0f;
// What bounded_text keeps of a long text.
constexpr std::size_t kTailLines = 40;
constexpr std::size_t kTailBytes = 4096;

// `label` (up to any "##") with line feeds put between words so that no
// line is wider than `width`; a single word wider than that stays whole.
std::string wrap_words(std::string_view label, float width) {
  std::string out, line;
  std::size_t i = 0;
  while (i < label.size()) {
    const std::size_t blank = label.find(' ', i);
    const std::string_view word = label.substr(i, blank == std::string_view::npos ? label.npos : blank - i);
    i = blank == std::string_view::npos ? label.size() : blank + 1;
    const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    // If "Save as" fits but "Save as file" does not, the result is "Save as", a line feed and
    // "file". The test for an empty line lets an overlong first word stand without an empty line
    // before it.
    if (!line.empty() && ImGui::CalcTextSize(candidate.c_str()).x > width) {
      out += line + "\n";
      line = std::string(word);
    } else {
      line = candidate;
    }
  }
  return out + line;
}

// `color` may be null, which leaves the current text colour in place. The push and the pop must
// test the same pointer, or ImGui's colour stack would go out of balance.
void text_in_font(ImFont* font, const ImVec4* color, std::string_view text) {
  ImGui::PushFont(font);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  ImGui::PushTextWrapPos(0.0f);  // wrap at the right edge of the content region
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Wraps at the available width, which ends at the same right edge where text_in_font wraps, so
// measure at the cursor position where the text will be drawn.
float wrapped_height(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, ImGui::GetContentRegionAvail().x).y;
}

}  // namespace

void separator() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(right, at.y), ImGui::GetColorU32(ImGuiCol_Separator));
  // The draw-list line takes no room in the layout, so the Dummy reserves its one point of height.
  // The max keeps the width from going negative when the cursor is already past the right edge.
  ImGui::Dummy(ImVec2(std::max(right - at.x, 0.0f), 1.0f));
}

bool wrapping_button(const char* label, float width) {
  const std::string_view full(label);
  const std::size_t hashes = full.find("##");
  const std::string_view shown = full.substr(0, hashes);
  // The ID stays the same however the label is broken.
  const std::string id = hashes == std::string_view::npos ? std::string(full) : std::string(full.substr(hashes + 2));
  const float padding = ImGui::GetStyle().FramePadding.x * 2.0f;
  const float natural = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x + padding;
  // With 200 points available and a label that needs 260 with its padding, w is 200; 8 points of
  // padding then leave 192 for the words of a line.
  const float w = width > 0.0f ? width : std::min(natural, ImGui::GetContentRegionAvail().x);
  const std::string text = wrap_words(shown, std::max(w - padding, 1.0f)) + "##" + id;
  // Height 0 lets ImGui fit the button to its label, so each added line makes it taller.
  return ImGui::Button(text.c_str(), ImVec2(w, 0.0f));
}

// Must use the same tail limits and line height as bounded_text, or the height reported here would
// differ from the height drawn.
float bounded_text_height(std::string_view text, int visible_lines) {
  const float max_height = ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(visible_lines);
  return std::min(wrapped_height(text_tail(text, kTailLines, kTailBytes).shown), max_height);
}

bool bounded_text(const char* id, Rgb color, std::string_view text, int visible_lines) {
  const TextTail tail = text_tail(text, kTailLines, kTailBytes);
  const std::string_view shown = tail.shown;
  const float full_height = wrapped_height(shown);
  const float max_height = ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(visible_lines);
  // A text already cut to its tail can still fit, for instance 40 short lines where 50 are
  // visible, so the result comes from the tail and not from the height.
  if (full_height <= max_height) {
    colored_label(color, shown);
    return tail.truncated;
  }
  // Only the tail is laid out, so however long the text, the area holds a
  // bounded number of glyphs (a word-wrapped text draws every line, also
  // those scrolled out of view).
  if (ImGui::BeginChild(id, ImVec2(0.0f, max_height), false)) {
    colored_label(color, shown);
    // A new text starts scrolled to its end; the user may scroll back.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##shown_text");
    // Covers the tail shown, so output that grows changes the hash and scrolls to the end again,
    // while an unchanged text leaves the user's scroll position alone. The last hash is kept in
    // the child window's own storage.
    const int hash = static_cast<int>(ImHashStr(shown.data(), shown.size()));
    if (ImGui::IsWindowAppearing() || storage->GetInt(key, 0) != hash) {
      ImGui::SetScrollHereY(1.0f);
      storage->SetInt(key, hash);
    }
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the if.
  ImGui::EndChild();
  // Also true for a text the tail kept whole: part of it lies outside the visible height.
  return true;
}

void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void heading(std::string_view text) {
  const ImVec4 strong = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  text_in_font(platform::ui_fonts().heading, &strong, text);
}

void colored_label(Rgb color, std::string_view text) {
  const ImVec4 c = to_vec4(color);
  text_in_font(nullptr, &c, text);
}

void small_label(Rgb color, std::string_view text) {
  const ImVec4 c = to_vec4(color);
  text_in_font(platform::ui_fonts().small, &c, text);
}

// Narrows the current window's content and work areas until the destructor puts them back, so the
// object must live just as long as the section it frames, and end in the same window. Both are
// narrowed because separator() reads the content region while widgets such as Selectable use the
// work area.
FramedGroup::FramedGroup(const char* probe_name) : probe_name_(probe_name) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  start_ = ImGui::GetCursorScreenPos();
  right_ = window->ContentRegionRect.Max.x;
  saved_content_max_x_ = window->ContentRegionRect.Max.x;
  saved_work_max_x_ = window->WorkRect.Max.x;
  // Widgets asking for the available width now stop at the inner margin.
  window->ContentRegionRect.Max.x -= kGroupMargin;
  window->WorkRect.Max.x -= kGroupMargin;
  ImGui::SetCursorScreenPos(ImVec2(start_.x + kGroupMargin, start_.y + kGroupMargin));
  ImGui::BeginGroup();
}

FramedGroup::~FramedGroup() {
  // Makes the whole group the last item, whose lower edge GetItemRectMax reads below, so no other
  // item may come between. The border has to wait until here because the content's height is not
  // known earlier.
  ImGui::EndGroup();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = saved_content_max_x_;
  window->WorkRect.Max.x = saved_work_max_x_;
  const float bottom = ImGui::GetItemRectMax().y + kGroupMargin;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::GetWindowDrawList()->AddRect(start_, ImVec2(right_, bottom), ImGui::GetColorU32(ImGuiCol_Border),
                                      style.FrameRounding, 0, 1.0f);
  note_rect(probe_name_, start_, ImVec2(right_, bottom));
  // Continue below the frame at the panel's left edge.
  ImGui::SetCursorScreenPos(ImVec2(start_.x, start_.y));
  // Reserves the whole frame, margins included. With start_.y at 100 and content 50 high, the
  // group runs from 106 to 156, bottom is 162 and the Dummy is 62 high.
  ImGui::Dummy(ImVec2(right_ - start_.x, bottom - start_.y));
}

void spinner(platform::Frame& frame) {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  const float radius = size * 0.5f - 1.5f;
  // The angle follows the clock and not a frame count, so the speed is independent of the frame
  // rate: 6 radians per second, a full turn in a little over one second.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, radius, start, start + std::numbers::pi_v<float> * 1.5f, 16);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 1.5f);
  frame.request_repaint();
}

bool trash_button(const char* id) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 size(h + ImGui::GetStyle().FramePadding.x * 2.0f, h);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Submitted before any drawing, so the fill below can follow this frame's pressed and hovered
  // state. Those queries refer to the last item, so no other item may come before them.
  const bool clicked = ImGui::InvisibleButton(id, size);
  const ImGuiCol bg = ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                      : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                               : ImGuiCol_Button;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  dl->AddRectFilled(pos, max, ImGui::GetColorU32(bg), ImGui::GetStyle().FrameRounding);
  // The waste bin: lid with handle, tapered body, three ribs.
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  const float cx = (pos.x + max.x) * 0.5f;
  // The mark's positions are fractions of the line height, so it scales with the font. For h = 20,
  // measured from pos.y, the handle starts at 3.6, the lid lies at 6, and the body runs from 7.2
  // to 17.6.
  const float top = pos.y + h * 0.18f;
  const float w = h * 0.62f;
  const float lid_y = top + h * 0.12f;
  dl->AddLine(ImVec2(cx - w * 0.5f, lid_y), ImVec2(cx + w * 0.5f, lid_y), ink, 1.2f);
  dl->AddRect(ImVec2(cx - w * 0.16f, top), ImVec2(cx + w * 0.16f, lid_y), ink, 0.0f, 0, 1.0f);
  const float body_top = lid_y + h * 0.06f;
  const float body_bottom = pos.y + h * 0.88f;
  const ImVec2 body[4] = {ImVec2(cx - w * 0.42f, body_top), ImVec2(cx + w * 0.42f, body_top),
                          ImVec2(cx + w * 0.32f, body_bottom), ImVec2(cx - w * 0.32f, body_bottom)};
  dl->AddPolyline(body, 4, ink, ImDrawFlags_Closed, 1.2f);
  // The lower ends are drawn in to 0.8 of the offset, so the outer ribs lean inwards with the
  // tapered body.
  for (float k : {-0.16f, 0.0f, 0.16f}) {
    dl->AddLine(ImVec2(cx + w * k, body_top + h * 0.1f), ImVec2(cx + w * k * 0.8f, body_bottom - h * 0.1f), ink, 1.0f);
  }
  return clicked;
}

bool progress_box(std::string_view label, float fraction, std::string_view cancel, const char* id) {
  colored_label(colors::kGrey, label);
  char overlay[16];
  // The cast drops the fraction of a percent: 0.256 shows 25% and 0.999 shows 99%, so a nearly
  // finished job does not read 100%.
  std::snprintf(overlay, sizeof overlay, "%d%%", static_cast<int>(fraction * 100.0f));
  ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay);
  // The suffix keeps apart the Cancel buttons of several boxes that share the same visible label.
  const std::string button = std::string(cancel) + "##" + id;
  const bool clicked = ImGui::Button(button.c_str());
  note_item(id);
  return clicked;
}

}  // namespace qorm::ui
