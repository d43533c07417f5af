// Layout helpers shared by the panels.
#include "app/ui_widgets.h"

#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "platform/fonts.h"
#include "platform/window_repaint.h"

namespace qorm::ui {
namespace {

constexpr float kGroupMargin = 6.0f;

void text_in_font(ImFont* font, const ImVec4* color, std::string_view text) {
  ImGui::PushFont(font);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  ImGui::PushTextWrapPos(0.0f);  // wrap at the right edge of the content region
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace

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

FramedGroup::FramedGroup() {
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
  ImGui::EndGroup();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = saved_content_max_x_;
  window->WorkRect.Max.x = saved_work_max_x_;
  const float bottom = ImGui::GetItemRectMax().y + kGroupMargin;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::GetWindowDrawList()->AddRect(start_, ImVec2(right_, bottom), ImGui::GetColorU32(ImGuiCol_Border),
                                      style.FrameRounding, 0, 1.0f);
  // Continue below the frame at the panel's left edge.
  ImGui::SetCursorScreenPos(ImVec2(start_.x, start_.y));
  ImGui::Dummy(ImVec2(right_ - start_.x, bottom - start_.y));
}

void spinner() {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  const float radius = size * 0.5f - 1.5f;
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, radius, start, start + std::numbers::pi_v<float> * 1.5f, 16);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 1.5f);
  platform::request_repaint();
}

bool trash_button(const char* id) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 size(h + ImGui::GetStyle().FramePadding.x * 2.0f, h);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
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
  for (float k : {-0.16f, 0.0f, 0.16f}) {
    dl->AddLine(ImVec2(cx + w * k, body_top + h * 0.1f), ImVec2(cx + w * k * 0.8f, body_bottom - h * 0.1f), ink, 1.0f);
  }
  return clicked;
}

}  // namespace qorm::ui
