// Camera path section layout.
#include "app/ui/path_section.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/camera/keyframe_list.h"
#include "app/camera/path_commands.h"
#include "app/export/path_export.h"
#include "app/scene/scene_name.h"
#include "app/ui/layout_probe.h"
#include "app/ui/ui_widgets.h"
#include "platform/video_writer.h"

namespace qorm {
namespace {

// Keyframe rows shown at once; more scroll in their list.
constexpr int kRowsShown = 6;

// The width of each of `count` buttons sharing a row.
float shared_width(int count) {
  // Only `count - 1` gaps come off, as the last button has none after it: 300 points with a gap of
  // 8 give two buttons (300 - 8) / 2 = 146 each. The free width is measured from the cursor, so
  // call this before the row's first item.
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  return (ImGui::GetContentRegionAvail().x - gap * float(count - 1)) / float(count);
}

// ImGui hides what follows `##` but hashes the whole string, so equal labels with different ids
// stay separate buttons. A disabled button never reports a click, so callers act on the result
// without testing `enabled` again.
bool button(const UiText& label, const char* id, float width, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button((label.str() + "##" + id).c_str(), ImVec2(width, 0.0f));
  ImGui::EndDisabled();
  ui::note_item(id);
  return clicked;
}

// A whole-number field `width` points wide, kept within [min, max].
void int_field(const char* id, int* value, int min, int max, float width) {
  ImGui::SetNextItemWidth(width);
  // Steps of 0 leave out the plus and minus buttons. The clamp runs only when the field reports a
  // change: typing 0 with a `min` of 1 stores 1.
  if (ImGui::InputInt((std::string("##") + id).c_str(), value, 0, 0)) *value = std::clamp(*value, min, max);
  ui::note_item(id);
}

// Draws the list, or one grey line when it is empty; both are noted as "path.rows", so that name
// exists in either case.
void keyframe_rows(MainApp& app, const ExtraTexts& texts) {
  CameraPathEditor& editor = app.path_editor;
  const auto& keyframes = editor.path.keyframes;
  if (keyframes.empty()) {
    ui::small_label(colors::kGrey, texts.path_none);
    ui::note_item("path.rows");
    return;
  }
  // The minimum is taken before narrowing to int: 2 keyframes make the list 2 lines high, 50 make
  // it 6 and the rest scroll.
  const int rows = int(std::min<std::size_t>(keyframes.size(), kRowsShown));
  const float height = float(rows) * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y;
  if (ImGui::BeginChild("##path.rows", ImVec2(0.0f, height), false)) {
    // Only the rows in view are built and noted, so a long path costs no more per frame than a
    // short one. The clipper relies on rows of equal height.
    ImGuiListClipper clipper;
    clipper.Begin(int(keyframes.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // The pattern comes from the language table, so fmt checks it at run time, not at compile
        // time. Index 3 at 1.5 seconds reads "Keyframe 3  ·  1.50 s" in English; indices start at
        // 0.
        const std::string label =
            fmt::format(fmt::runtime(texts.path_row.view()), i, keyframes[std::size_t(i)].time) + "##row" +
            std::to_string(i);
        if (ImGui::Selectable(label.c_str(), editor.selected == i)) editor.selected = editor.selected == i ? -1 : i;
        ui::note_item("path.row." + std::to_string(i));
      }
    }
    clipper.End();
  }
  // EndChild must follow BeginChild even when that returned false.
  ImGui::EndChild();
  ui::note_item("path.rows");
}

// Only Add depends on `shown`; Remove, Clear and the two moves depend on the list and the
// selection, so they work without a scene.
void keyframe_block(MainApp& app, const ExtraTexts& texts, bool shown) {
  CameraPathEditor& editor = app.path_editor;
  const bool picked = editor.selected >= 0 && std::size_t(editor.selected) < editor.path.keyframes.size();
  if (button(texts.path_add, "path.add", ImGui::GetContentRegionAvail().x, shown)) add_current_view(app);
  keyframe_rows(app, texts);
  float width = shared_width(2);
  if (button(texts.path_remove, "path.remove", width, picked)) remove_picked_keyframe(app);
  ImGui::SameLine();
  if (button(texts.path_clear, "path.clear", width, !editor.path.keyframes.empty())) clear_keyframes(app);
  width = shared_width(2);
  if (button(texts.path_up, "path.up", width, picked && editor.selected > 0)) move_picked_keyframe(app, true);
  ImGui::SameLine();
  // Adding 1 to the index, instead of taking 1 from the size, cannot wrap below zero: index 2 of 3
  // gives 3 < 3, so the last keyframe cannot move down.
  if (button(texts.path_down, "path.down", width,
             picked && std::size_t(editor.selected) + 1 < editor.path.keyframes.size()))
    move_picked_keyframe(app, false);
  if (picked) {
    // The picked keyframe's time, kept between its neighbours'.
    float time = editor.path.keyframes[std::size_t(editor.selected)].time;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.5f);
    ImGui::InputFloat("##path.time", &time, 0.0f, 0.0f, "%.2f");
    ui::note_item("path.time");
    // The new time is applied when the field is left, not per keystroke, so typing 12 never
    // retimes to 1 on the way. Success stops playback and drops a typed video length, which then
    // follows the path again.
    if (ImGui::IsItemDeactivatedAfterEdit() && retime_keyframe(editor.path, std::size_t(editor.selected), time)) {
      editor.playback.stop();
      editor.video.seconds.reset();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(texts.path_seconds.c_str());
  }
}

void play_block(MainApp& app, const ExtraTexts& texts, bool shown) {
  CameraPathEditor& editor = app.path_editor;
  // The orbit preset and its duration.
  const float half = shared_width(2);
  if (button(texts.path_orbit, "path.orbit", half, shown)) apply_orbit_preset(app);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(half * 0.55f);
  ImGui::InputFloat("##path.orbit_seconds", &editor.orbit_seconds, 0.0f, 0.0f, "%.1f");
  // Runs in every frame, typed or not, so a duration of 0 from any source becomes 0.1 before the
  // next use.
  editor.orbit_seconds = std::clamp(editor.orbit_seconds, 0.1f, 86400.0f);
  ui::note_item("path.orbit_seconds");
  ImGui::SameLine();
  ImGui::TextUnformatted(texts.path_seconds.c_str());

  // Looping is part of the path, so a change ends playback and returns the video length to the
  // path's own duration.
  if (ImGui::Checkbox((texts.path_loop.str() + "##path.loop").c_str(), &editor.path.loop)) {
    editor.playback.stop();
    editor.video.seconds.reset();
  }
  ui::note_item("path.loop");
  ImGui::SameLine();
  // Read once, so that the label, the enabled state and the action below agree within a frame.
  // Stop stays enabled even without a scene, while Play needs a scene and two keyframes.
  const bool playing = editor.playback.playing();
  const float rest = ImGui::GetContentRegionAvail().x;
  if (button(playing ? texts.path_stop : texts.path_play, "path.play", rest,
             playing || (shown && editor.path.keyframes.size() >= 2))) {
    if (playing)
      stop_path(app);
    else
      play_path(app, playback_clock());
  }

  const float width = shared_width(2);
  if (button(texts.path_save, "path.save", width, !editor.path.keyframes.empty())) save_path_as(app);
  ImGui::SameLine();
  if (button(texts.path_load, "path.load", width)) load_path(app);
}

void video_block(MainApp& app, const ExtraTexts& texts, bool shown) {
  VideoExportSettings& video = app.path_editor.video;
  ui::small_label(colors::kGrey, texts.video_heading);
  // The wider of the two labels sets the column, so the size and FPS fields start at the same x in
  // either language.
  const float label_width =
      std::max({ImGui::CalcTextSize(texts.video_size.c_str()).x, ImGui::CalcTextSize(texts.video_fps.c_str()).x}) +
      ImGui::GetStyle().ItemSpacing.x;
  const float x_width = ImGui::CalcTextSize("x").x + 2.0f * ImGui::GetStyle().ItemSpacing.x;
  // With 286 points free, a label column of 40 and 26 for the "x" and its gaps, each field gets
  // (286 - 40 - 26) / 2 = 110.
  const float field = (ImGui::GetContentRegionAvail().x - label_width - x_width) / 2.0f;

  const float x0 = ImGui::GetCursorPosX();
  ImGui::TextUnformatted(texts.video_size.c_str());
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + label_width);
  int_field("path.width", &video.width, 1, kMostVideoWidth, field);
  ImGui::SameLine();
  ImGui::TextUnformatted("x");
  ImGui::SameLine();
  int_field("path.height", &video.height, 1, kMostVideoHeight, field);

  ImGui::TextUnformatted(texts.video_fps.c_str());
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + label_width);
  int_field("path.fps", &video.fps, 1, 1000, field);
  ImGui::SameLine();
  // The video's length: the path's until typed.
  double path_seconds = 0;
  // The evaluator is built only for a path that has keyframes and no reported error; otherwise the
  // length shows as 0.00.
  if (!app.path_editor.path.keyframes.empty() && !path_error(app.path_editor.path))
    path_seconds = PathEvaluator(app.path_editor.path).duration();
  // A local copy is edited, so showing the path's length does not store it and later path edits
  // still change it.
  float seconds = video.seconds.value_or(float(path_seconds));
  ImGui::SetNextItemWidth(field * 0.8f);
  // A typed length outside (0, 86400] is ignored and the stored one stays.
  if (ImGui::InputFloat("##path.seconds", &seconds, 0.0f, 0.0f, "%.2f") && seconds > 0 && seconds <= 86400)
    video.seconds = seconds;
  ui::note_item("path.seconds");
  ImGui::SameLine();
  ImGui::TextUnformatted(texts.path_seconds.c_str());

  // The two formats on one row where they fit.
  const bool mp4_built = platform::video_export_available();
  const std::string png_label = texts.video_png.str() + "##path.png";
  if (mp4_built) {
    if (ImGui::RadioButton("MP4 (H.264)##path.mp4", video.mp4)) video.mp4 = true;
    ui::note_item("path.mp4");
    const ImGuiStyle& style = ImGui::GetStyle();
    // The width of a radio button before it is drawn: its square, the inner gap and the label
    // without the part after `##`.
    const float png_width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                            ImGui::CalcTextSize(png_label.c_str(), nullptr, true).x;
    // The cursor is already on the next line, so its x is the row's left edge. With 110 used, a
    // gap of 8 and 120 for PNG, 238 of 286 points fit on one row; a PNG width of 170 needs 288 and
    // goes below.
    const float used = ImGui::GetItemRectMax().x - ImGui::GetCursorScreenPos().x;
    if (used + style.ItemSpacing.x + png_width <= ImGui::GetContentRegionAvail().x) ImGui::SameLine();
  }
  // Without MP4 support PNG shows as chosen whatever `video.mp4` holds; the setting itself changes
  // only on a click.
  if (ImGui::RadioButton(png_label.c_str(), !video.mp4 || !mp4_built)) video.mp4 = false;
  ui::note_item("path.png");

  if (button(texts.video_export, "path.export", ImGui::GetContentRegionAvail().x,
             shown && app.path_editor.path.keyframes.size() >= 2))
    export_path_video(app);
}

}  // namespace

void draw_path_section(MainApp& app, const TextTable& table) {
  const ExtraTexts& texts = extra_texts(table);
  ui::heading(texts.path_heading);
  ui::note_item("heading.path");
  ui::space(4);
  const bool shown = scene_loaded(app);
  // Covers all three blocks while an export runs; the inner BeginDisabled(false) calls cannot
  // enable anything again.
  ImGui::BeginDisabled(app.export_job != nullptr);
  keyframe_block(app, texts, shown);
  ui::space(4);
  play_block(app, texts, shown);
  ui::space(4);
  video_block(app, texts, shown);
  ImGui::EndDisabled();
}

// Still returns true in the frame where Cancel is clicked, as the box was drawn; the job is not
// read after the cancel call.
bool draw_export_progress_section(MainApp& app, const TextTable& table) {
  if (!app.export_job) return false;
  if (ui::progress_box(extra_texts(table).exporting.str() + scene_file_name(app.export_job->output),
                       app.export_job->fraction(), extra_texts(table).cancel, "path.cancel"))
    cancel_path_export(app);
  return true;
}

}  // namespace qorm
