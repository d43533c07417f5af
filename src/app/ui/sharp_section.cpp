// Image-to-splat section layout.
#include "app/ui/sharp_section.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/sharp_jobs.h"
#include "app/ui/layout_probe.h"
#include "app/ui/ui_widgets.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/process.h"
#include "platform/utf8_text.h"
#include "platform/path_text.h"

namespace qorm {
namespace {

constexpr float kLogMaxHeight = 120.0f;
// A setup message (which may carry a tool's whole error output) shows at
// most this many lines; a longer one shows its end in a scroll area.
constexpr int kMessageVisibleLines = 6;
constexpr float kBrowseRoom = 72.0f;  // the fields leave this much for their button

// A path as text, with bytes that are not UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& p) { return decode_utf8_lossy(path_to_utf8(p)); }

// The whole setup log, copied under its lock, in a scroll area up to 120
// points high that follows the end of the text while it was at the end.
void setup_log_box(MainApp& app) {
  std::string text;
  {
    std::lock_guard lock(app.setup_log->mutex);
    text = app.setup_log->text;
  }
  if (text.empty()) return;
  ImFont* mono = platform::ui_fonts().mono;
  ImGui::PushFont(mono);
  // Lines are not wrapped (an address stays whole); a long line scrolls
  // sideways. Unwrapped text is drawn only where visible, however long.
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const bool sideways = size.x + style.WindowPadding.x * 2.0f > ImGui::GetContentRegionAvail().x;
  const float height = std::min(kLogMaxHeight, size.y + style.WindowPadding.y * 2.0f +
                                                   (sideways ? style.ScrollbarSize : 0.0f));
  if (ImGui::BeginChild("##setup_log", ImVec2(0.0f, height), false,
                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::kGrey));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (at_end) ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  ui::note_item("setup_log");
  ImGui::PopFont();
}

void draw_setup_state(MainApp& app, platform::Frame& frame, const TextTable& table) {
  switch (app.setup_state.kind) {
    case SetupState::Kind::NotInstalled:
      ui::colored_label(colors::kOrange, table.sharp_not_installed);
      ui::space(2);
      ui::small_label(colors::kGrey, table.sharp_about);
      ui::space(4);
      if (ui::wrapping_button(table.setup_button.c_str())) start_setup(app);
      ui::note_item("button.setup");
      ui::colored_label(colors::kGrey, table.setup_requires);
      break;
    case SetupState::Kind::Installing:
      ui::spinner(frame);
      ImGui::SameLine();
      ui::colored_label(colors::kYellow, table.installing_notice);
      ui::bounded_text("##setup_progress", colors::kGrey, app.setup_state.text, kMessageVisibleLines);
      if (ImGui::Button((extra_texts(table).cancel.str() + "##cancel_setup").c_str())) cancel_setup(app);
      setup_log_box(app);
      break;
    case SetupState::Kind::Ready:
      ui::colored_label(colors::kGreen, table.sharp_ready);
      break;
    case SetupState::Kind::Failed:
      ui::colored_label(colors::kRed, table.setup_failed);
      ui::bounded_text("##setup_failure", colors::kRed, app.setup_state.text, kMessageVisibleLines);
      ui::space(4);
      if (ui::wrapping_button(table.retry_setup.c_str())) start_setup(app);
      ui::note_item("button.retry");
      setup_log_box(app);
      break;
  }
}

// A single-line field bound to `text`, then a browse button; returns true
// when the button was clicked.
bool path_row(const char* id, std::string& text, const TextTable& table) {
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - kBrowseRoom, 1.0f));
  ImGui::InputTextWithHint((std::string("##field_") + id).c_str(), "path...", &text);
  ui::note_item(std::string("input.") + id);
  ImGui::SameLine();
  return ImGui::Button((table.browse.str() + "##" + id).c_str());
}

void draw_predict_controls(MainApp& app, platform::Frame& frame, const TextTable& table) {
  ui::space(6);
  ImGui::TextUnformatted(table.input_label.c_str());
  if (path_row("input", app.input_path, table)) {
    const platform::FileFilter images{"Images", {"jpg", "jpeg", "png", "heic", "webp", "bmp", "tiff"}};
    if (auto picked = platform::open_file_dialog({images})) app.input_path = path_text(*picked);
  }
  ui::space(4);
  ImGui::TextUnformatted(table.output_label.c_str());
  if (path_row("output", app.output_dir, table)) {
    if (auto picked = platform::pick_folder_dialog()) app.output_dir = path_text(*picked);
  }
  ui::space(8);
  const bool busy = predicting(app);
  ImGui::BeginDisabled(busy);
  const std::string label = (busy ? table.processing.str() : table.run_predict.str()) + "##run_predict";
  if (ImGui::Button(label.c_str())) start_predict(app);
  ui::note_item("button.run_predict");
  ImGui::EndDisabled();
  if (busy) {
    ImGui::SameLine();
    ui::spinner(frame);
    ImGui::SameLine();
    if (ImGui::Button((extra_texts(table).cancel.str() + "##cancel_predict").c_str())) cancel_predict(app);
  }
}

}  // namespace

void draw_sharp_section(MainApp& app, platform::Frame& frame, const TextTable& table) {
  ui::heading(table.image_heading);
  ui::note_item("heading.image");
  ui::space(4);
  draw_setup_state(app, frame, table);
  if (app.setup_state.kind == SetupState::Kind::Ready) draw_predict_controls(app, frame, table);
}

}  // namespace qorm
