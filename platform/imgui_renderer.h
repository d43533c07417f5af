// Our Dear ImGui renderer on the WebGPU layer. It draws ImGui's draw data
// into a colour target inside one render pass of a given command encoder,
// and runs paint callbacks placed in the draw lists: every callback's
// prepare step before the pass (with the frame's encoder), and its paint
// step inside the pass at its place in the draw order, with the viewport on
// the callback rectangle in physical pixels and the scissor on its clip
// rectangle. GUI colours are written unchanged, so the target should be a
// non-sRGB format (BGRA8Unorm) for ImGui's colours to come out as given.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "platform/expected.h"
#include "platform/webgpu/handles.h"
#include "platform/window_frame.h"
#include "platform/window_image.h"

namespace qorm::platform {

class ImGuiRenderer {
 public:
  // Creates the pipeline and its fixed objects for targets of `target_format`.
  // Keeps references to the device and queue. Error text on failure.
  static Expected<ImGuiRenderer, std::string> create(WGPUDevice device, WGPUQueue queue,
                                                     WGPUTextureFormat target_format);

  ImGuiRenderer(ImGuiRenderer&&) noexcept;
  ImGuiRenderer& operator=(ImGuiRenderer&&) noexcept;
  ~ImGuiRenderer();

  // Uploads an RGBA image as a texture with linear filtering, clamped to the
  // edge, no mipmaps; returns its id for ImGui::Image. The texture lives as
  // long as the renderer. None for an empty or oversized image.
  std::optional<ImTextureID> add_texture(std::string_view label, const RgbaImage& image);

  // Places `callback` in `draw_list` at its current position for the
  // rectangle [min, max] (window points). Valid for the frame being built.
  void add_paint_callback(ImDrawList* draw_list, ImVec2 min, ImVec2 max, PaintCallback callback);

  // Builds the font texture from the current context's atlas when it has
  // none yet. Call before ImGui::NewFrame (which needs a built atlas).
  void ensure_font_texture();

  // Records the frame into `encoder`: the prepare steps of the callbacks in
  // draw order, then one render pass into `target` (cleared to `clear`,
  // whose size is target_width x target_height pixels) drawing `draw_data`.
  // Forgets the frame's callbacks afterwards.
  void render(const ImDrawData& draw_data, WGPUCommandEncoder encoder, WGPUTextureView target,
              std::uint32_t target_width, std::uint32_t target_height, const std::array<double, 4>& clear);

  // Forgets the callbacks of a frame that will not be rendered.
  void discard_frame();

 private:
  struct State;
  explicit ImGuiRenderer(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// The viewport (x, y, width, height) in physical pixels for a callback
// rectangle given in points, cut to a target of the given size (WebGPU
// viewports must lie inside the target); none when nothing remains.
std::optional<std::array<float, 4>> callback_viewport(ImVec2 min, ImVec2 max, ImVec2 display_pos,
                                                      ImVec2 scale, std::uint32_t target_width,
                                                      std::uint32_t target_height);

// The scissor (x, y, width, height) in pixels for an ImGui clip rectangle,
// cut to the target; none when nothing remains.
std::optional<std::array<std::uint32_t, 4>> clip_scissor(ImVec4 clip, ImVec2 display_pos, ImVec2 scale,
                                                         std::uint32_t target_width,
                                                         std::uint32_t target_height);

}  // namespace qorm::platform
