// [SECTION] Frame services (GlfwFrame)
// [SECTION] Window and GPU start-up
// [SECTION] Frame loop
#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include "platform/imgui_renderer.h"
#include "platform/log.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/surface.h"
#include "platform/window_input.h"
#include "platform/window_native.h"
#include "platform/path_text.h"

namespace qorm::platform {
namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_process_start = Clock::now();  // static initialisation, before main

// Frames drawn after any input or requested frame so ImGui's hover, click
// and layout states settle.
constexpr int kSettleFrames = 3;
// Redraw interval while a text field shows its blinking caret.
constexpr double kCaretBlinkSeconds = 0.5;
// The frame's clear colour (hidden behind the panels).
constexpr std::array<double, 4> kClearColor{0.1, 0.1, 0.1, 1.0};

std::string g_glfw_error;
void on_glfw_error(int code, const char* description) {
  g_glfw_error = description ? description : "unknown error";
  qorm::log::get("qorm::platform")->debug("GLFW error {}: {}", code, g_glfw_error);
}

std::string glfw_error_suffix() { return g_glfw_error.empty() ? std::string() : ": " + g_glfw_error; }

// [SECTION] Frame services (GlfwFrame) -------------------------------------------

class GlfwFrame final : public Frame {
 public:
  GlfwFrame(GLFWwindow* window, ImGuiRenderer& renderer) : window_(window), renderer_(renderer) {}

  void set_cursor_grab(CursorGrab grab) override { grab_ = grab; }
  void set_cursor_visible(bool visible) override { visible_ = visible; }
  void hide_pointer_icon() override { ImGui::SetMouseCursor(ImGuiMouseCursor_None); }

  std::vector<DroppedFile> take_dropped_files() override { return std::exchange(dropped_, {}); }

  std::optional<std::array<float, 2>> raw_mouse_motion() const override {
    if (!raw_active_) return std::nullopt;
    return motion_;
  }

  std::optional<ImTextureID> register_texture(std::string_view name, const RgbaImage& image) override {
    return renderer_.add_texture(name, image);
  }

  void add_paint_callback(ImDrawList* draw_list, ImVec2 min, ImVec2 max, PaintCallback callback) override {
    renderer_.add_paint_callback(draw_list, min, max, std::move(callback));
  }

  void note_scene_shown(Clock::time_point load_start) override { scene_load_start_ = load_start; }
  // The load start of the scene this frame shows first, once (the frame loop takes it).
  std::optional<Clock::time_point> take_scene_load_start() { return std::exchange(scene_load_start_, std::nullopt); }

  // Input from the GLFW callbacks.
  void on_drop(int count, const char** paths) {
    for (int i = 0; i < count; ++i) {
      if (paths[i] && paths[i][0]) dropped_.emplace_back(path_from_utf8(paths[i]));
      else dropped_.emplace_back(std::nullopt);
    }
  }
  void on_cursor(double x, double y) {
    if (last_cursor_) {
      motion_[0] += static_cast<float>(x - (*last_cursor_)[0]);
      motion_[1] += static_cast<float>(y - (*last_cursor_)[1]);
    }
    last_cursor_ = std::array<double, 2>{x, y};
  }

  // Called after the application's update: carries out the cursor
  // requests and starts a new motion sum. ImGui's backend leaves a disabled
  // cursor alone and otherwise shows or hides it after ImGui's cursor, so a
  // hidden free cursor is also asked of ImGui every frame.
  void end_frame() {
    const int mode = grab_ == CursorGrab::Locked ? GLFW_CURSOR_DISABLED
                     : visible_                  ? GLFW_CURSOR_NORMAL
                                                 : GLFW_CURSOR_HIDDEN;
    if (mode != applied_mode_) {
      glfwSetInputMode(window_, GLFW_CURSOR, mode);
      if (glfwRawMouseMotionSupported())
        glfwSetInputMode(window_, GLFW_RAW_MOUSE_MOTION, mode == GLFW_CURSOR_DISABLED ? GLFW_TRUE : GLFW_FALSE);
      applied_mode_ = mode;
      last_cursor_.reset();  // the grab moves the cursor: no motion from that jump
    }
    if (mode == GLFW_CURSOR_HIDDEN) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
    raw_active_ = mode == GLFW_CURSOR_DISABLED && glfwRawMouseMotionSupported();
    motion_ = {0, 0};
  }

 private:
  GLFWwindow* window_;
  ImGuiRenderer& renderer_;
  CursorGrab grab_ = CursorGrab::None;
  bool visible_ = true;
  int applied_mode_ = GLFW_CURSOR_NORMAL;
  bool raw_active_ = false;
  std::vector<DroppedFile> dropped_;
  std::array<float, 2> motion_{0, 0};
  std::optional<std::array<double, 2>> last_cursor_;
  std::optional<Clock::time_point> scene_load_start_;
};

// State the GLFW callbacks reach through the window's user pointer.
struct WindowState {
  GlfwFrame* frame = nullptr;
  bool input = false;  // any event since the last frame
  InputQueue queue;    // keys, characters, buttons and wheel, handed to ImGui frame by frame
};

WindowState* state_of(GLFWwindow* w) { return static_cast<WindowState*>(glfwGetWindowUserPointer(w)); }

std::array<float, 2> cursor_of(GLFWwindow* w) {
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

void install_callbacks(GLFWwindow* w) {
  // ImGui's backend installs none of its own: keys, characters, buttons and
  // the wheel go through the queue; focus and pointer entry go to the
  // backend as they come.
  glfwSetMouseButtonCallback(w, [](GLFWwindow* w, int button, int action, int) {
    auto* s = state_of(w);
    s->input = true;
    const auto [x, y] = cursor_of(w);
    s->queue.push_button(button, action == GLFW_PRESS, x, y);
  });
  glfwSetScrollCallback(w, [](GLFWwindow* w, double dx, double dy) {
    auto* s = state_of(w);
    s->input = true;
    s->queue.push_scroll(static_cast<float>(dx), static_cast<float>(dy));
  });
  glfwSetKeyCallback(w, [](GLFWwindow* w, int key, int, int action, int) {
    auto* s = state_of(w);
    s->input = true;
    if (action != GLFW_REPEAT) s->queue.push_key(key, action == GLFW_PRESS);
  });
  glfwSetCharCallback(w, [](GLFWwindow* w, unsigned int c) {
    auto* s = state_of(w);
    s->input = true;
    s->queue.push_char(c);
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* w, int entered) {
    state_of(w)->input = true;
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* w, int focused) {
    state_of(w)->input = true;
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  });
  // Not used by ImGui's backend.
  glfwSetCursorPosCallback(w, [](GLFWwindow* w, double x, double y) {
    auto* s = state_of(w);
    s->input = true;
    if (s->frame) s->frame->on_cursor(x, y);
  });
  glfwSetDropCallback(w, [](GLFWwindow* w, int count, const char** paths) {
    auto* s = state_of(w);
    s->input = true;
    if (s->frame) s->frame->on_drop(count, paths);
  });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* w, int, int) { state_of(w)->input = true; });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* w) { state_of(w)->input = true; });
}

// [SECTION] Window and GPU start-up ------------------------------------------------

struct GlfwSession {
  GlfwSession() = default;
  GlfwSession(const GlfwSession&) = delete;
  GlfwSession& operator=(const GlfwSession&) = delete;
  ~GlfwSession() {
    if (window) glfwDestroyWindow(window);
    glfwTerminate();
  }
  GLFWwindow* window = nullptr;
};

struct ImGuiSession {
  ImGuiSession() { ImGui::CreateContext(); }
  ImGuiSession(const ImGuiSession&) = delete;
  ImGuiSession& operator=(const ImGuiSession&) = delete;
  ~ImGuiSession() {
    if (backend) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  bool backend = false;
};

// The window's WebGPU surface, unconfigured (when it was configured) and
// released on destruction.
struct WindowSurface {
  WindowSurface() = default;
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;
  ~WindowSurface() {
    if (configured) wgpuSurfaceUnconfigure(surface.get());
    surface.reset();
  }
  gpu::Surface surface;
  bool configured = false;
};

void configure_surface(const gpu::Surface& surface, const gpu::Device& device, WGPUTextureFormat format,
                       int width, int height) {
  WGPUSurfaceConfiguration config = {};
  config.device = device.get();
  config.format = format;
  config.usage = WGPUTextureUsage_RenderAttachment;
  config.width = static_cast<std::uint32_t>(width);
  config.height = static_cast<std::uint32_t>(height);
  config.alphaMode = WGPUCompositeAlphaMode_Auto;
  config.presentMode = WGPUPresentMode_Fifo;
  wgpuSurfaceConfigure(surface.get(), &config);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int env_int(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : 0;
}

}  // namespace

WGPUTextureFormat choose_surface_format(std::span<const WGPUTextureFormat> offered) {
  for (auto preferred : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm}) {
    if (std::find(offered.begin(), offered.end(), preferred) != offered.end()) return preferred;
  }
  return offered.empty() ? WGPUTextureFormat_Undefined : offered.front();
}

// [SECTION] Frame loop --------------------------------------------------------------
//
// run_app = set_up_window, then run_frame until the window is closed, then
// tear_down_window; all three work on one AppWindow.

namespace {

double ms_since_start() { return std::chrono::duration<double, std::milli>(Clock::now() - g_process_start).count(); }

// The test and measurement hooks (see window.h) and the frame statistics.
struct FrameStats {
  int exit_after = 0;      // QORM_EXIT_AFTER_FRAMES
  int frame_delay_ms = 0;  // QORM_TEST_FRAME_DELAY_MS
  bool print = false;      // QORM_FRAME_STATS
  std::vector<double> frame_ms, interval_ms, update_ms, present_ms;  // kept only when printed
  std::optional<double> first_frame_ms;
  std::optional<double> scene_ms;  // the latest scene's load start to the end of its first frame
  std::optional<Clock::time_point> last_frame;
  int drawn = 0;
};

// Everything the window holds from its set-up to its tear-down. Members are
// declared in set-up order and so released in reverse: the application, the
// GUI, the surface (and its swap chain) before the device and the instance,
// and the window system last.
struct AppWindow {
  AppWindow() = default;
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  std::shared_ptr<spdlog::logger> log = qorm::log::get("qorm::platform");
  GlfwSession glfw;
  GLFWwindow* window = nullptr;  // owned by glfw
  std::optional<gpu::GpuContext> context;
  WindowSurface surface;  // after the context, so released before it
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  std::optional<ImGuiSession> imgui;
  WindowState window_state;
  std::optional<ImGuiRenderer> renderer;
  std::optional<GlfwFrame> frame;
  std::unique_ptr<FrameApp> app;

  // The loop's state.
  int configured_w = 0, configured_h = 0;  // the surface's size
  int settle = kSettleFrames;              // frames still to draw after input
  bool repaint = true;                     // the last frame asked for another
  FrameStats stats;
};

// Opens the window, creates the GPU device with a surface on it, the GUI
// and its renderer, and builds the application with `create`. An error
// text when any of them cannot be started.
Expected<std::monostate, std::string> set_up_window(AppWindow& w, const WindowOptions& options,
                                                    const CreateApp& create) {
  spdlog::logger& log = *w.log;
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return unexpected("Cannot start the window system" + glfw_error_suffix());

  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  w.glfw.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!w.glfw.window) return unexpected("Cannot create the window" + glfw_error_suffix());
  GLFWwindow* window = w.window = w.glfw.window;
  log.debug("Window created at {:.0f} ms", ms_since_start());
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    GLFWimage icon{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                   const_cast<unsigned char*>(options.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &icon);
  }

  gpu::Instance instance = gpu::create_instance();
  if (!instance) return unexpected(std::string("Cannot start WebGPU"));
  w.surface.surface = create_window_surface(instance, window);
  const gpu::Surface& surface = w.surface.surface;
  if (!surface) return unexpected(std::string("Cannot create a WebGPU surface for the window"));
  auto context = gpu::create_gpu_context(std::move(instance), surface.get());
  if (!context) return unexpected(context.error());
  const gpu::GpuContext& gpu = w.context.emplace(std::move(*context));
  log.debug("GPU device ready at {:.0f} ms", ms_since_start());

  WGPUSurfaceCapabilities caps = {};
  if (wgpuSurfaceGetCapabilities(surface.get(), gpu.adapter.get(), &caps) != WGPUStatus_Success)
    return unexpected(std::string("The GPU cannot present to the window"));
  w.format = choose_surface_format(std::span<const WGPUTextureFormat>(caps.formats, caps.formatCount));
  wgpuSurfaceCapabilitiesFreeMembers(caps);
  if (w.format == WGPUTextureFormat_Undefined) return unexpected(std::string("The GPU cannot present to the window"));
  glfwGetFramebufferSize(window, &w.configured_w, &w.configured_h);
  if (w.configured_w > 0 && w.configured_h > 0) {
    configure_surface(surface, gpu.device, w.format, w.configured_w, w.configured_h);
    w.surface.configured = true;
  }

  ImGuiSession& imgui = w.imgui.emplace();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();

  glfwSetWindowUserPointer(window, &w.window_state);
  ImGui_ImplGlfw_InitForOther(window, false);
  install_callbacks(window);
  imgui.backend = true;

  auto renderer = ImGuiRenderer::create(gpu.device.get(), gpu.queue.get(), w.format);
  if (!renderer) return unexpected(renderer.error());
  w.renderer.emplace(std::move(*renderer));
  log.debug("GUI renderer ready at {:.0f} ms", ms_since_start());
  w.window_state.frame = &w.frame.emplace(window, *w.renderer);

  CreationContext creation;
  creation.device = std::make_shared<gpu::Device>(gpu.device.clone());
  creation.queue = std::make_shared<gpu::Queue>(gpu.queue.clone());
  creation.gpu = std::make_shared<gpu::GpuContext>(gpu::GpuContext{gpu.instance.clone(), gpu.adapter.clone(),
                                                                   gpu.device.clone(), gpu.queue.clone(),
                                                                   gpu.adapter_limits, gpu.device_limits,
                                                                   gpu.adapter_info});
  creation.target_format = w.format;
  w.app = create(creation);
  log.debug("Application created at {:.0f} ms", ms_since_start());

  w.stats.exit_after = env_int("QORM_EXIT_AFTER_FRAMES");
  w.stats.frame_delay_ms = env_int("QORM_TEST_FRAME_DELAY_MS");
  w.stats.print = std::getenv("QORM_FRAME_STATS") != nullptr;
  return std::monostate{};
}

// One turn of the loop: waits for input unless a frame is due, then draws
// and presents one frame (the application's update, the GUI's render pass).
// An idle turn draws nothing.
void run_frame(AppWindow& w) {
  GLFWwindow* window = w.window;
  // An active text field still gets a frame twice a second for its caret.
  const bool caret = ImGui::GetIO().WantTextInput;
  if (w.repaint || w.settle > 0) glfwPollEvents();
  else if (caret) glfwWaitEventsTimeout(kCaretBlinkSeconds);
  else glfwWaitEvents();
  if (native_window_destroyed(window)) {  // by another program: a close like any other
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    return;
  }
  if (w.window_state.input) {
    w.settle = kSettleFrames;
    w.window_state.input = false;
  }
  if (!w.repaint && w.settle == 0 && !caret) return;  // woken without anything to show
  if (w.settle > 0) --w.settle;

  const gpu::GpuContext& gpu = *w.context;
  const gpu::Surface& surface = w.surface.surface;
  int fb_width = 0, fb_height = 0;
  glfwGetFramebufferSize(window, &fb_width, &fb_height);
  if (fb_width <= 0 || fb_height <= 0) {  // minimised: nothing to draw into
    w.repaint = false;
    w.settle = 0;
    return;
  }
  if (fb_width != w.configured_w || fb_height != w.configured_h) {
    configure_surface(surface, gpu.device, w.format, fb_width, fb_height);
    w.surface.configured = true;
    w.configured_w = fb_width;
    w.configured_h = fb_height;
  }
  WGPUSurfaceTexture target = {};
  wgpuSurfaceGetCurrentTexture(surface.get(), &target);
  gpu::Texture target_texture(target.texture);
  if (target.status != WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal &&
      target.status != WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal) {
    w.log->debug("Surface texture unavailable (status {}); reconfiguring", static_cast<int>(target.status));
    configure_surface(surface, gpu.device, w.format, fb_width, fb_height);
    w.repaint = true;
    return;
  }
  const auto frame_start = Clock::now();

  GlfwFrame& frame = *w.frame;
  w.renderer->ensure_font_texture();
  ImGui_ImplGlfw_NewFrame();
  w.window_state.queue.deliver(ImGui::GetIO());
  if (!w.window_state.queue.empty()) w.settle = kSettleFrames;  // the rest goes to the next frames
  ImGui::NewFrame();
  w.app->update(frame);
  if (w.stats.frame_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(w.stats.frame_delay_ms));
  frame.end_frame();
  ImGui::Render();
  const auto updated = Clock::now();

  gpu::TextureView view(wgpuTextureCreateView(target_texture.get(), nullptr));
  WGPUCommandEncoderDescriptor enc_desc = {};
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(gpu.device.get(), &enc_desc));
  w.renderer->render(*ImGui::GetDrawData(), encoder.get(), view.get(), static_cast<std::uint32_t>(fb_width),
                     static_cast<std::uint32_t>(fb_height), kClearColor);
  WGPUCommandBufferDescriptor cmd_desc = {};
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &cmd_desc));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(gpu.queue.get(), 1, &raw);
  const auto submitted = Clock::now();
  wgpuSurfacePresent(surface.get());
  wgpuInstanceProcessEvents(gpu.instance.get());

  const auto now = Clock::now();
  FrameStats& stats = w.stats;
  ++stats.drawn;
  if (!stats.first_frame_ms) {
    stats.first_frame_ms = std::chrono::duration<double, std::milli>(now - g_process_start).count();
    w.log->debug("First frame presented {:.1f} ms after start", *stats.first_frame_ms);
  }
  if (stats.print) {
    stats.frame_ms.push_back(std::chrono::duration<double, std::milli>(now - frame_start).count());
    stats.update_ms.push_back(std::chrono::duration<double, std::milli>(updated - frame_start).count());
    stats.present_ms.push_back(std::chrono::duration<double, std::milli>(now - submitted).count());
    if (stats.last_frame)
      stats.interval_ms.push_back(std::chrono::duration<double, std::milli>(now - *stats.last_frame).count());
  }
  if (const auto load_start = frame.take_scene_load_start()) {
    stats.scene_ms = std::chrono::duration<double, std::milli>(now - *load_start).count();
    w.log->debug("Scene shown {:.1f} ms after its load began", *stats.scene_ms);
  }
  stats.last_frame = now;
  w.repaint = frame.repaint_request().take();
  // What changed on its own (a finished load, a camera coming to rest) may
  // move ImGui's layout a frame later: a few more frames let it settle.
  if (w.repaint) w.settle = kSettleFrames;
  if (stats.exit_after > 0 && stats.drawn >= stats.exit_after) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

// After the last frame: prints the statistics when asked and ends the
// application while the device it uses still exists; the rest goes with
// the AppWindow.
void tear_down_window(AppWindow& w) {
  const FrameStats& stats = w.stats;
  if (stats.print) {
    std::fprintf(stderr,
                 "frame-stats frames=%d first_frame_ms=%.1f median_frame_ms=%.2f median_interval_ms=%.2f "
                 "median_update_ms=%.2f median_present_ms=%.2f scene_ms=%.1f\n",
                 stats.drawn, stats.first_frame_ms.value_or(0.0), median(stats.frame_ms), median(stats.interval_ms),
                 median(stats.update_ms), median(stats.present_ms), stats.scene_ms.value_or(-1.0));
  }
  w.app.reset();  // the application's GPU objects go before the device
  w.window_state.frame = nullptr;
}

}  // namespace

Expected<std::monostate, std::string> run_app(const WindowOptions& options, const CreateApp& create) {
  AppWindow w;
  if (auto started = set_up_window(w, options, create); !started) return started;
  while (!glfwWindowShouldClose(w.window)) run_frame(w);
  tear_down_window(w);
  return std::monostate{};
}

}  // namespace qorm::platform
