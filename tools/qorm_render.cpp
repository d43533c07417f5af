// qorm-render: draws a splat scene without a window into a PNG file, or a
// camera path into a video.
//
//   qorm-render FILE -o OUT.png [--size WxH] [--frames N [--orbit DEG]] [--camera CAMERA.json]
//   qorm-render FILE (--path PATH.json | --orbit-video SECONDS)
//               -o OUT.mp4|FRAMES/%05d.png [--size WxH] [--fps N]
//
// The scene is read as the application reads a loaded file (metadata with
// silent defaults, splats, framing), drawn with the same GPU bridge into an
// RGBA8 image of W x H (default 1280 x 720) on the viewport background, and
// written as an RGBA PNG. The camera is the framing's, or the one in
// --camera's file (app/camera/camera_path_json.h; near and far planes stay
// the framing's). With --frames N it draws N frames, waiting for each, and
// ends its output with "frames=N median_ms=X min_ms=Y"; with --orbit DEG
// each of those frames is seen turned DEG degrees further about the
// framing's pivot (the vertical axis through it), the benchmark of a moving
// view, and the picture written is the last frame's.
//
// A video draws every frame of a camera path (app/camera/camera_path.h) at
// N frames per second (default 30) and writes each as it is drawn, into an
// MP4 (H.264) or PNG files numbered from 0, with a progress bar on a
// terminal. --orbit-video turns once about the framing's pivot in SECONDS.
// A failed or interrupted (SIGINT, SIGTERM) export removes what it wrote.
// Failures: "Error: <reason>" on standard error and exit status 1.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8  // on Windows the file name is UTF-8, opened as UTF-16
#include <stb/stb_image_write.h>

#include "app/scene/load_gaussians.h"
#include "brisa/scene/packing.h"
#include "brisa/gpu/viewer.h"
#include "brisa/gpu/split_bindings.h"
#include "app/scene/terminal_progress.h"
#include "app/camera/camera_path.h"
#include "app/camera/camera_path_json.h"
#include "app/camera/scene_framing.h"
#include "app/camera/view_camera.h"
#include "app/export/frame_output.h"
#include "app/export/path_video.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "gpu_renderer/offscreen_view.h"
#include "platform/video_writer.h"
#include "platform/log.h"
#include "platform/version.h"
#include "platform/webgpu/context.h"
#include "platform/webgpu/diagnostics.h"
#include "platform/webgpu/sync.h"
#include "brisa/scene/ply_metadata.h"
#include "platform/path_text.h"
#include "platform/program_start.h"

namespace {

constexpr const char* kUsage =
    "usage: qorm-render FILE -o OUT.png [--size WxH] [--frames N [--orbit DEG]] [--camera CAMERA.json] | "
    "qorm-render FILE (--path PATH.json | --orbit-video SECONDS) -o OUT.mp4|FRAMES/%05d.png [--size WxH] [--fps N]";
constexpr const char* kMp4UnavailableText =
    "MP4 export is not available in this build; write a PNG sequence (-o frames/%05d.png)";

struct Options {
  std::string input;
  std::string output;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::uint32_t frames = 0;  // 0: one frame, no timing line
  float orbit_degrees = 0;   // --orbit: each still frame turned this much further about the pivot
  std::string camera_file;   // a still from this camera instead of the framing's
  std::string path_file;     // a video of this path
  float orbit_seconds = 0;   // > 0: a video of the orbit about the framing's pivot
  std::uint32_t fps = 0;     // 0: not given (30)
  std::optional<qorm::FrameOutputName> video_output;  // for a video
  bool video() const { return !path_file.empty() || orbit_seconds > 0; }
};

std::optional<std::uint32_t> parse_positive(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

qorm::Expected<Options, std::string> parse_options(int argc, char** argv) {
  Options o;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "-o" && has_value) {
      o.output = argv[++i];
    } else if (arg == "--size" && has_value) {
      const std::string_view v = argv[++i];
      const auto x = v.find('x');
      const auto w = x == std::string_view::npos ? std::nullopt : parse_positive(v.substr(0, x));
      const auto h = x == std::string_view::npos ? std::nullopt : parse_positive(v.substr(x + 1));
      if (!w || !h) return qorm::unexpected("invalid --size \"" + std::string(v) + "\"; " + kUsage);
      o.width = *w;
      o.height = *h;
    } else if (arg == "--frames" && has_value) {
      const auto n = parse_positive(argv[++i]);
      if (!n) return qorm::unexpected("invalid --frames \"" + std::string(argv[i]) + "\"; " + kUsage);
      o.frames = *n;
    } else if (arg == "--fps" && has_value) {
      const auto n = parse_positive(argv[++i]);
      if (!n || *n > 1000) return qorm::unexpected("invalid --fps \"" + std::string(argv[i]) + "\"; " + kUsage);
      o.fps = *n;
    } else if (arg == "--camera" && has_value) {
      o.camera_file = argv[++i];
    } else if (arg == "--path" && has_value) {
      o.path_file = argv[++i];
    } else if (arg == "--orbit" && has_value) {
      const std::string_view v = argv[++i];
      double degrees = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), degrees);
      if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(degrees) || std::abs(degrees) > 360)
        return qorm::unexpected("invalid --orbit \"" + std::string(v) + "\"; " + kUsage);
      o.orbit_degrees = float(degrees);
    } else if (arg == "--orbit-video" && has_value) {
      const std::string_view v = argv[++i];
      double seconds = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
      if (ec != std::errc() || end != v.data() + v.size() || !(seconds > 0) || seconds > 86400)
        return qorm::unexpected("invalid --orbit-video \"" + std::string(v) + "\"; " + kUsage);
      o.orbit_seconds = float(seconds);
    } else if (!arg.empty() && arg[0] != '-' && !have_input) {
      o.input = arg;
      have_input = true;
    } else {
      return qorm::unexpected("unexpected argument \"" + std::string(arg) + "\"; " + kUsage);
    }
  }
  if (!have_input || o.output.empty()) return qorm::unexpected(std::string(kUsage));
  if (!o.path_file.empty() && o.orbit_seconds > 0)
    return qorm::unexpected(std::string("--path and --orbit-video cannot be used together; ") + kUsage);
  if (o.video()) {
    if (!o.camera_file.empty() || o.frames > 0 || o.orbit_degrees != 0)
      return qorm::unexpected(std::string("--camera, --frames and --orbit are for stills; ") + kUsage);
    auto name = qorm::parse_frame_output_name(o.output);
    if (!name) return qorm::unexpected(std::move(name).error());
    if (name->mp4 && !qorm::platform::video_export_available()) return qorm::unexpected(std::string(kMp4UnavailableText));
    o.video_output = std::move(*name);
    if (o.fps == 0) o.fps = 30;
  } else if (o.fps > 0) {
    return qorm::unexpected(std::string("--fps is for videos (--path or --orbit-video); ") + kUsage);
  }
  return o;
}

// Set by SIGINT and SIGTERM while a video is written: the export stops
// after the frame in hand and removes what it wrote.
volatile std::sig_atomic_t stop_requested = 0;
extern "C" void request_stop(int) { stop_requested = 1; }

// Logs the resident and peak memory after `step` (debug, target
// "qorm::render"): where a large scene's memory goes.
void log_memory(const char* step) {
  auto log = qorm::log::get("qorm::render");
  if (!log->should_log(spdlog::level::debug)) return;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return;
  char line[256];
  std::string rss = "?", peak = "?";
  while (std::fgets(line, sizeof line, status) != nullptr) {
    const std::string_view text(line);
    auto value = [&](std::string_view key) {
      std::string v(text.substr(key.size()));
      v.erase(0, v.find_first_not_of(" \t"));
      if (!v.empty() && v.back() == '\n') v.pop_back();
      return v;
    };
    if (text.starts_with("VmRSS:")) rss = value("VmRSS:");
    if (text.starts_with("VmHWM:")) peak = value("VmHWM:");
  }
  std::fclose(status);
  log->debug("Memory after {}: resident {}, peak {}", step, rss, peak);
}

int fail(const std::string& reason) {
  std::fprintf(stderr, "Error: %s\n", reason.c_str());
  return 1;
}

// Draws every frame of `path` and writes it to the options' video output.
int write_video(const Options& options, const qorm::CameraPath& path, const qorm::CameraState& framing,
                const qorm::gpu::GpuContext& ctx, qorm::OffscreenTarget& target, qorm::RendererSlot& slot,
                qorm::SplatPaintCallback& callback, const qorm::OffscreenDrawLimits& limits) {
  auto plan = qorm::PathVideoPlan::make(path, options.fps, framing.z_near, framing.z_far);
  if (!plan) return fail(plan.error());
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  auto output = qorm::FrameOutput::open(*options.video_output, options.width, options.height, options.fps);
  if (!output) return fail(output.error());
  auto frames = [&]() -> qorm::Expected<std::monostate, std::string> {
    brisa::ReadProgress progress;
    progress.set_total(plan->frame_count());
    qorm::TerminalProgress bar(progress, qorm::path_to_utf8(qorm::path_from_utf8(options.output).filename()));
    for (std::uint64_t k = 0; k < plan->frame_count(); ++k) {
      if (stop_requested) return qorm::unexpected(std::string("interrupted"));
      auto pixels = qorm::draw_path_frame(*plan, k, ctx, target, slot, callback, limits);
      if (!pixels) return qorm::unexpected(std::move(pixels).error());
      if (auto written = output->write(*pixels); !written) return written;
      progress.add_read(1);
    }
    if (stop_requested) return qorm::unexpected(std::string("interrupted"));
    return output->finish();
  };
  if (auto done = frames(); !done) return fail(done.error());
  return 0;
}

int run(const Options& options) {
  // The files that say where the cameras are, before any slow step: their
  // errors come at once.
  std::optional<qorm::CameraKeyframe> still_camera;
  if (!options.camera_file.empty()) {
    auto read = qorm::read_camera(qorm::path_from_utf8(options.camera_file));
    if (!read) return fail(read.error());
    still_camera = *read;
  }
  std::optional<qorm::CameraPath> path;
  if (!options.path_file.empty()) {
    auto read = qorm::read_camera_path(qorm::path_from_utf8(options.path_file));
    if (!read) return fail(read.error());
    path = std::move(*read);
  }

  // The device first: the splats are packed straight into the mapped
  // upload buffer as they are read, so a large scene never holds its loaded
  // splats or a CPU array of packed records beside the GPU's copy.
  auto ctx = qorm::gpu::create_gpu_context();
  if (!ctx) return fail(ctx.error());
  auto target = qorm::OffscreenTarget::create(*ctx, options.width, options.height);
  if (!target) return fail(target.error());
  log_memory("device creation");

  // The scene, as the application's scene load reads it.
  auto metadata = qorm::read_scene_metadata(qorm::path_from_utf8(options.input));
  const brisa::PlyMetadata meta = metadata ? *metadata : brisa::PlyMetadata{};
  std::optional<brisa::GaussiansUpload> upload;
  std::string upload_error;  // a refused upload is a GPU failure, not a read failure
  auto count = qorm::load_packed_gaussians_showing_progress(qorm::path_from_utf8(options.input), [&](std::uint64_t n) {
    auto made = brisa::GaussiansUpload::create(ctx->device, n);
    if (!made) {
      upload_error = "Viewer creation failed: " + made.error().message();
      return std::span<brisa::PackedGaussian>();
    }
    upload.emplace(std::move(*made));
    return upload->records();
  }, brisa::max_scene_splats(brisa::scene_limits(ctx->device.get())));
  if (!upload_error.empty()) return fail(upload_error);
  if (!count) return fail(count.error());
  log_memory("reading and packing");
  const qorm::CameraState framing = qorm::fit_camera(meta, qorm::scene_radius(upload->records()));
  qorm::CameraState camera = framing;
  if (still_camera) {
    camera.view = still_camera->view;
    camera.fov_y = still_camera->fov_y;
  }
  if (options.orbit_seconds > 0) {
    auto orbit = qorm::orbit_path_about(framing, options.orbit_seconds);
    if (!orbit) return fail(orbit.error());
    path = std::move(*orbit);
  }
  // A video starts from its first keyframe's camera.
  if (path) {
    camera.view = path->keyframes.front().view;
    camera.fov_y = path->keyframes.front().fov_y;
  }
  const qorm::OffscreenDrawLimits limits = qorm::offscreen_draw_limits(*ctx, *count);
  const int timeout_ms = limits.timeout_ms;

  auto slot = std::make_shared<qorm::RendererSlot>();
  auto renderer = qorm::GpuRenderer::create(ctx->device, ctx->queue, target->format(), std::move(*upload), qorm::view_camera(camera));
  upload.reset();
  if (!renderer) return fail(renderer.error());
  renderer->viewport_size = {float(options.width), float(options.height)};
  slot->renderer.emplace(std::move(*renderer));
  log_memory("viewer creation");
  // The upload's staging copy is released once the GPU has copied it: wait
  // for that here, so that it is gone before the frame's own memory comes.
  if (!qorm::gpu::wait_idle(*ctx, timeout_ms)) return fail("the GPU did not finish the upload");
  log_memory("the upload");
  auto queue = std::make_shared<qorm::gpu::Queue>(ctx->queue.clone());
  // Errors while building the scene are the device's to report (the log has
  // them); a frame drawn with errors is not an image to hand out.
  const auto errors_before = qorm::gpu::validation_error_count();
  qorm::SplatPaintCallback callback(slot, queue);

  // On a software GPU (llvmpipe) the tile renderer draws the scene; a scene
  // it cannot draw (records over several bindings, from about 2.8M splats)
  // goes through the raster pipeline in ranges (offscreen_draw_limits). The
  // tile lists hold what this view needs, not the default 20 pairs per
  // splat; larger views, which need more pairs per splat (16 at 1280x720 on
  // the 1M demo scene), are drawn in bands: 1M splats peak at 1.6x the
  // file's size at 640x360 and 1280x720 alike.
  if (path) return write_video(options, *path, framing, *ctx, *target, *slot, callback, limits);
  if (auto fitted = target->fit_tile_lists(*ctx, callback, limits.most_tile_pairs); !fitted) return fail(fitted.error());
  log_memory("sizing the tile lists");
  const std::uint32_t frames = std::max<std::uint32_t>(options.frames, 1);
  std::vector<double> times_ms;
  for (std::uint32_t i = 0; i < frames; ++i) {
    if (options.orbit_degrees != 0) {
      // A moving view: every frame culls, sorts, bins and composites anew.
      std::lock_guard lock(slot->mutex);
      slot->renderer->camera =
          qorm::view_camera(qorm::turned_about_pivot(camera, float(i) * options.orbit_degrees));
    }
    const auto start = std::chrono::steady_clock::now();
    auto done = target->render_frame(*ctx, callback, timeout_ms, limits.splats_per_submit);
    if (!done) return fail(done.error());
    times_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    log_memory("a frame");
  }
  if (const auto errors = qorm::gpu::validation_error_count() - errors_before; errors != 0)
    return fail("WebGPU reported " + std::to_string(errors) + " error(s) while rendering (see the log)");

  auto pixels = target->read_pixels(*ctx);
  if (!pixels) return fail(pixels.error());
  log_memory("read-back");
  if (stbi_write_png(options.output.c_str(), int(options.width), int(options.height), 4,
                     pixels->data(), int(options.width * 4)) == 0)
    return fail("cannot write \"" + options.output + "\"");

  if (options.frames > 0) {
    std::vector<double> sorted = times_ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("frames=%u median_ms=%.3f min_ms=%.3f\n", frames, median, sorted.front());
  }
  return 0;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  std::vector<std::string> args = qorm::platform::start_program(raw_argc, raw_argv);
  std::vector<char*> argv_utf8 = qorm::platform::argv_pointers(args);
  const int argc = static_cast<int>(args.size());
  char** argv = argv_utf8.data();
  if (const auto status = qorm::answer_version_request(args, "qorm-render")) return *status;
  qorm::log::init();
  auto options = parse_options(argc, argv);
  if (!options) return fail(options.error());
  return run(*options);
}
