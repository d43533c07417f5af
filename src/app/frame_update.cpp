// The frame update's steps in order.
#include "app/frame_update.h"

#include "app/camera/path_commands.h"
#include "app/camera/path_playback.h"
#include "app/export/path_export.h"
#include "app/scene/dropped_files.h"
#include "app/ui/layout_probe.h"
#include "app/ui/logo.h"
#include "app/navigation/navigation.h"
#include "app/scene/scene_load.h"
#include "app/scene/scene_save.h"
#include "app/ui/side_panel.h"
#include "app/ui/top_bar.h"
#include "app/ui/viewport.h"
#include "app/sharp_jobs.h"
#include "app/window_requests.h"

namespace qorm {

void ensure_logo_texture(MainApp& app, platform::Frame& frame) {
  if (app.logo_texture) return;
  if (const auto& image = decode_logo()) app.logo_texture = frame.register_texture("qorm_logo", *image);
}

void take_dropped_scene(MainApp& app, platform::Frame& frame) {
  const auto dropped = frame.take_dropped_files();
  if (auto path = pick_dropped_scene(dropped)) app.pending_load = std::move(*path);
  else if (auto refused = dropped_without_scene_text(dropped)) app.status = Status::error(std::move(*refused));
}

namespace {

bool same_camera(const CameraState& a, const CameraState& b) {
  return a.view == b.view && a.fov_y == b.fov_y && a.aspect == b.aspect && a.z_near == b.z_near &&
         a.z_far == b.z_far;
}

}  // namespace

void update(MainApp& app, platform::Frame& frame) {
  // 1. A finished prediction's result (may set status and pending_load).
  poll_predict(app);
  // 2. Setup progress and result.
  if (app.setup_thread) poll_setup(app);
  // 3. Files dropped since the last frame: a scene among them waits to load.
  take_dropped_scene(app, frame);
  // 4. A finished background load, and the waiting scene file (a drop starts
  //    loading in the frame that took it); a finished save.
  update_scene_load(app);
  if (app.scene_shown_from) frame.note_scene_shown(*std::exchange(app.scene_shown_from, std::nullopt));
  poll_scene_save(app);
  // 5. A mouse capture left over from a mode switch.
  apply_window_requests(frame, release_stale_capture(app));
  // 6. Continuous frames while a scene loads, a save, an export or a setup
  //    runs. A shown scene that does not move needs none: input wakes the
  //    window, and a moving camera asks for the next frame below.
  if (app.scene_job || app.save_job || app.export_job || app.setup_thread) frame.request_repaint();
  const CameraState camera_before = app.camera;
  // 6a. This window frame's export frames, drawn offscreen before the
  //     viewport hands the window's own camera to the renderer; the
  //     camera of a playing path.
  step_path_export(app);
  if (step_path_playback(app, playback_clock())) frame.request_repaint();
  // 7. The logo texture, once.
  ensure_logo_texture(app, frame);
  // 8. This frame's texts; a language switched below shows next frame.
  const TextTable& table = text_table(app.language);
  // 9-11. Top bar, side panel, viewport.
  draw_top_bar(app, table);
  const float side_width = draw_side_panel(app, frame, table, kTopBarHeight);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_viewport(app, frame, table, ImVec2(vp->Pos.x + side_width, vp->Pos.y + kTopBarHeight),
                ImVec2(vp->Size.x - side_width, vp->Size.y - kTopBarHeight));
  // The camera moved (a held key, a load's framing): draw on until it rests.
  if (!same_camera(camera_before, app.camera)) frame.request_repaint();
  ui::flush_layout_notes();
}

}  // namespace qorm
