// A Frame that records what the update asks of the window, and a headless
// ImGui context for running whole frame updates in tests.
#pragma once
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "platform/window_frame.h"

namespace qorm::testing {

class FakeFrame final : public platform::Frame {
 public:
  // Window requests in order: "grab none", "grab locked", "visible", "hidden", "no icon".
  std::vector<std::string> requests;
  struct Texture {
    std::string name;
    std::uint32_t width, height;
    std::size_t bytes;
  };
  std::vector<Texture> textures;
  bool texture_creation_fails = false;
  std::vector<platform::DroppedFile> drops;  // handed out by the next take_dropped_files
  std::optional<std::array<float, 2>> motion;
  struct Callback {
    ImVec2 min, max;
    platform::PaintCallback callback;
  };
  std::vector<Callback> callbacks;

  void set_cursor_grab(platform::CursorGrab g) override {
    requests.push_back(g == platform::CursorGrab::Locked ? "grab locked" : "grab none");
  }
  void set_cursor_visible(bool v) override { requests.push_back(v ? "visible" : "hidden"); }
  void hide_pointer_icon() override { requests.push_back("no icon"); }
  std::vector<platform::DroppedFile> take_dropped_files() override { return std::exchange(drops, {}); }
  std::optional<std::array<float, 2>> raw_mouse_motion() const override { return motion; }
  std::optional<ImTextureID> register_texture(std::string_view name, const platform::RgbaImage& image) override {
    if (texture_creation_fails) return std::nullopt;
    textures.push_back({std::string(name), image.width, image.height, image.pixels.size()});
    return reinterpret_cast<ImTextureID>(textures.size());
  }
  void add_paint_callback(ImDrawList*, ImVec2 min, ImVec2 max, platform::PaintCallback cb) override {
    callbacks.push_back({min, max, std::move(cb)});
  }
};

// A GUI context of 1280 x 800 points with its font atlas built, current for
// the object's lifetime. frame() runs NewFrame, the body and Render.
class HeadlessGui {
 public:
  HeadlessGui() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessGui() { ImGui::DestroyContext(); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  template <class F>
  void frame(F&& body) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }
};

}  // namespace qorm::testing
