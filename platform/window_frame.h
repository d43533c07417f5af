// What the application frame offers the per-frame update besides ImGui: the
// window requests (cursor grab and visibility, pointer icon), the files
// dropped on the window, raw mouse motion, GUI textures, paint callbacks
// that record into the frame's own WebGPU command encoder and render pass,
// and the repaint request that keeps frames coming without input.
// The update talks to this interface only, so it runs in tests with a fake.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "platform/webgpu/webgpu_api.h"
#include "platform/window_image.h"

namespace qorm::platform {

enum class CursorGrab { None, Locked };

// A piece of GPU drawing placed in the GUI's paint order. Before the frame's
// render pass, `prepare` runs with the frame's command encoder (for compute
// passes and copies); inside the pass, `paint` runs at the callback's place
// in the draw order with the viewport set to the callback rectangle in
// physical pixels (depth 0 to 1) and the scissor to its clip rectangle.
// Either may be empty. Both run on the UI thread during this frame only.
// `place`, if set, is told before `prepare` the viewport (x, y, width,
// height) and scissor that `paint` will get; it is not called, and neither
// is `paint`, when the callback falls outside the target.
struct PaintCallback {
  std::function<void(WGPUCommandEncoder)> prepare;
  std::function<void(WGPURenderPassEncoder)> paint;
  std::function<void(const std::array<float, 4>&, const std::array<std::uint32_t, 4>&)> place;
};

// A file dropped on the window: its path, or none when the drop carried no
// file system path.
using DroppedFile = std::optional<std::filesystem::path>;

// A request for another frame right after the current one, instead of
// waiting for input: an idle window costs nothing, while the update (a
// scene, a busy spinner) keeps frames coming by asking every frame. Copies
// share one flag, so a copy may be handed to another thread; a request from
// there is seen when the loop next looks (it does not wake a waiting
// window).
class RepaintRequest {
 public:
  // Asks for another frame. Any thread.
  void request() const { flag_->store(true, std::memory_order_relaxed); }
  // Whether a frame was asked for since the last call; clears the request.
  // The frame loop calls it once per frame.
  bool take() const { return flag_->exchange(false, std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

class Frame {
 public:
  virtual ~Frame() = default;

  // Window requests, fire-and-forget; carried out before the next frame.
  virtual void set_cursor_grab(CursorGrab grab) = 0;
  virtual void set_cursor_visible(bool visible) = 0;
  // Shows no pointer icon for the current frame.
  virtual void hide_pointer_icon() = 0;

  // The files dropped on the window since the last call, in drop order.
  virtual std::vector<DroppedFile> take_dropped_files() = 0;

  // The mouse's raw device motion during this frame (unaccelerated, in
  // device units), when the platform reports it; none otherwise.
  virtual std::optional<std::array<float, 2>> raw_mouse_motion() const = 0;

  // Uploads an RGBA image as a GUI texture with linear filtering (clamped to
  // the edge, no mipmaps) and returns its id for ImGui::Image. The texture
  // lives as long as the frame. None when it cannot be created.
  virtual std::optional<ImTextureID> register_texture(std::string_view name, const RgbaImage& image) = 0;

  // Adds `callback` to `draw_list` at its current position, covering the
  // rectangle [min, max] in window points; shapes added afterwards are drawn
  // on top of what the callback paints.
  virtual void add_paint_callback(ImDrawList* draw_list, ImVec2 min, ImVec2 max, PaintCallback callback) = 0;

  // Tells the frame that it is the first to show a scene whose load began
  // at `load_start` (the frame statistics' scene_ms ends with this frame).
  virtual void note_scene_shown(std::chrono::steady_clock::time_point load_start) { (void)load_start; }

  // Asks for another frame right after this one instead of waiting for input.
  void request_repaint() { repaint_.request(); }
  // The frame's repaint request (a copy sharing its flag, for a thread that
  // asks later, and for the frame loop that takes it).
  RepaintRequest repaint_request() const { return repaint_; }

 private:
  RepaintRequest repaint_;
};

}  // namespace qorm::platform
