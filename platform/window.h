// The application frame: one GLFW window without a client API, a WebGPU
// surface on it, Dear ImGui with its GLFW platform backend and our own
// WebGPU renderer. It calls the application once per frame and waits for
// input between frames unless a repaint was requested (Frame::request_repaint).
//
// Test and measurement hooks (environment):
//   QORM_EXIT_AFTER_FRAMES=N  close the window after N drawn frames;
//   QORM_FRAME_STATS=1        print one "frame-stats ..." line on standard
//                             error at exit (frame count, time from process
//                             start to the first presented frame, median
//                             frame recording time and interval, and
//                             scene_ms: from the start of the latest scene
//                             load to the end of the first frame showing
//                             it, -1 when no scene was shown);
//   QORM_TEST_FRAME_DELAY_MS=N  make every frame N ms slower (tests of input
//                             that arrives between slow frames).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/expected.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/handles.h"
#include "platform/window_frame.h"
#include "platform/window_image.h"

namespace qorm::platform {

struct WindowOptions {
  std::string app_name;       // X11 class name of the window
  std::string title;          // UTF-8
  int width = 1280;           // initial inner size, points
  int height = 800;
  int min_width = 800;        // minimum inner size, points
  int min_height = 500;
  std::optional<RgbaImage> icon;  // none: no icon
};

// What the creation hook receives once the window and the GPU exist. The
// GUI context is current (fonts go on its atlas).
struct CreationContext {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<gpu::GpuContext> gpu;  // the same device with its instance, for blocking read-backs
  WGPUTextureFormat target_format = WGPUTextureFormat_Undefined;
};

// The application the frame drives.
class FrameApp {
 public:
  virtual ~FrameApp() = default;
  // Called once per frame on the UI thread between ImGui::NewFrame and
  // ImGui::Render.
  virtual void update(Frame& frame) = 0;
};

using CreateApp = std::function<std::unique_ptr<FrameApp>(const CreationContext&)>;

// The colour format for the window surface among those it offers: the
// non-sRGB BGRA8Unorm, else RGBA8Unorm (GUI colours are written as given),
// else the first offered; Undefined when nothing is offered.
WGPUTextureFormat choose_surface_format(std::span<const WGPUTextureFormat> offered);

// Opens the window, builds the application with `create` and runs frames
// until the window is closed. Returns an error text when the window system,
// the window, the surface or the GPU cannot be started.
Expected<std::monostate, std::string> run_app(const WindowOptions& options, const CreateApp& create);

}  // namespace qorm::platform
