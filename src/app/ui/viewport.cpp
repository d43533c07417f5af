// Viewport layout and the per-frame hand-over to the GPU bridge.
#include "app/ui/viewport.h"

#include <algorithm>
#include <mutex>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/camera/path_playback.h"
#include "app/camera/view_camera.h"
#include "app/edit/edit_keys.h"
#include "app/edit/scene_edit.h"
#include "app/export/screenshot.h"
#include "app/navigation/box_zoom_overlay.h"
#include "app/navigation/navigation.h"
#include "app/ui/panel_window.h"
#include "app/ui/ui_widgets.h"
#include "app/navigation/viewport_input.h"
#include "app/window_requests.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/splat_layer.h"
#include "platform/fonts.h"

namespace qorm {
namespace {

void draw_hint(const TextTable& table, ImVec2 pos, ImVec2 size) {
  ImFont* font = platform::ui_fonts().hint;
  ImGui::PushFont(font);
  const std::string_view text = table.open_or_drop;
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at(pos.x + (size.x - text_size.x) * 0.5f, pos.y + (size.y - text_size.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(at, to_u32(colors::kViewportHint), text.data(), text.data() + text.size());
  ImGui::PopFont();
}

// The selection tool's marks over the splats: the dragged box, and the
// brush's circle under the pointer.
void draw_tool_overlay(const MainApp& app, ImVec2 origin, ImVec2 size) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 color = IM_COL32(255, 255, 255, 220);
  if (const auto rect = app.gesture.dragged_rect()) {
    draw->AddRect(ImVec2(origin.x + rect->min[0], origin.y + rect->min[1]),
                  ImVec2(origin.x + rect->max[0], origin.y + rect->max[1]), color);
  }
  if (app.edit_tool == EditTool::Brush && ImGui::IsMousePosValid()) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.x && p.y < origin.y + size.y)
      draw->AddCircle(p, app.brush_radius, color, 48);
  }
}

// A selection tool takes the left button (and Ctrl, which would move the
// first-person camera down) from the navigation; the middle button, the
// wheel and Shift+B still navigate.
GestureStep take_tool_input(MainApp& app, NavInput& nav, bool left_pressed, ImVec2 origin) {
  if (app.edit_tool == EditTool::None) return {};
  const ImGuiIO& io = ImGui::GetIO();
  GestureInput in;
  if (nav.pointer) in.pointer = ViewportPoint{(*nav.pointer)[0] - origin.x, (*nav.pointer)[1] - origin.y};
  in.pressed = left_pressed;
  in.down = io.MouseDown[ImGuiMouseButton_Left];
  in.shift = io.KeyShift;
  in.ctrl = io.KeyCtrl;
  nav.primary_down = false;
  nav.primary_clicked = false;
  nav.ctrl = false;
  return app.gesture.step(app.edit_tool, in, app.brush_radius);
}

}  // namespace

void update_renderer_slot(MainApp& app, float width, float height) {
  if (!app.renderer) return;
  std::lock_guard lock(app.renderer->mutex);
  if (!app.renderer->renderer) return;
  app.renderer->renderer->camera = view_camera(app.camera);
  app.renderer->renderer->viewport_size = {width, height};
}

void draw_viewport(MainApp& app, platform::Frame& frame, const TextTable& table, ImVec2 pos, ImVec2 size) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  ui::begin_panel("##viewport", colors::kViewport, ImVec2(0, 0), ImGuiWindowFlags_NoResize);

  // 1. The whole rectangle; the camera follows its shape.
  const ImVec2 rect_min = ImGui::GetCursorScreenPos();
  const ImVec2 rect_size = ImGui::GetContentRegionAvail();
  const float width = std::max(rect_size.x, 0.0f), height = std::max(rect_size.y, 0.0f);
  app.camera.aspect = width / std::max(height, 1.0f);

  // 2. One interactive area for clicks and drags of every button.
  const bool clicked = ImGui::InvisibleButton(
      "##viewport_area", ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)),
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  const bool left_pressed = ImGui::IsItemClicked(ImGuiMouseButton_Left);

  if (!scene_loaded(app)) {
    // 3. Nothing loaded yet: the hint.
    draw_hint(table, rect_min, ImVec2(width, height));
  } else {
    // 4. Navigation, and the edit keys and selection tool before it (Esc
    //    leaves a tool before it releases a captured mouse).
    const ViewportRect rect{rect_min.x, rect_min.y, width, height};
    NavInput nav = read_nav_input(frame, rect, clicked);
    // Navigating takes the camera back from a playing path, from where
    // the path had it.
    if (navigation_input(nav, app.nav_mode, app.mouse_captured)) app.path_editor.playback.stop();
    if (handle_edit_keys(app)) nav.key_esc_pressed = false;
    if (!ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(GLFW_KEY_F12, false)) take_screenshot(app);
    const GestureStep selection = take_tool_input(app, nav, left_pressed, rect_min);
    apply_window_requests(frame, navigation_step(app, nav));
    // 5. Camera and size for the renderer, then the selection seen through them.
    update_renderer_slot(app, width, height);
    if (!selection.requests.empty() || selection.finished) run_gesture_step(app, selection);
    // 6. The splats, painted at this place of the draw order (through the
    //    cached splat layer: an unchanged view is only copied again).
    if (app.gpu_queue) {
      auto callback =
          std::make_shared<CachedSplatPaint>(app.renderer, app.gpu_device, app.gpu_queue, app.target_format);
      platform::PaintCallback paint;
      paint.place = [callback](const std::array<float, 4>& viewport, const std::array<std::uint32_t, 4>& scissor) {
        callback->place(viewport, scissor);
      };
      paint.prepare = [callback](WGPUCommandEncoder encoder) { callback->prepare(encoder); };
      paint.paint = [callback](WGPURenderPassEncoder pass) { callback->paint(pass); };
      frame.add_paint_callback(ImGui::GetWindowDrawList(), rect_min,
                               ImVec2(rect_min.x + width, rect_min.y + height), std::move(paint));
    }
    // 7. The box-zoom rectangle on top of the splats.
    if (app.box_active) draw_box_overlay(ImGui::GetWindowDrawList(), app);
    draw_tool_overlay(app, rect_min, ImVec2(width, height));
  }
  ui::end_panel();
}

}  // namespace qorm
