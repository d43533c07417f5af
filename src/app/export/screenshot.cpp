// Screenshots of the splat view, drawn offscreen.
#include "app/export/screenshot.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "app/camera/view_camera.h"
#include "app/scene/scene_name.h"
#include "brisa/gpu/tile_renderer.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "gpu_renderer/offscreen_view.h"
#include "platform/files.h"

namespace qorm {
namespace {

// Splats per submission and tile pairs per splat on a software GPU: the
// limits qorm-render draws with, so that large pictures stay in memory.
constexpr std::uint32_t kSoftwareSplatsPerSubmit = 65536;
constexpr std::uint64_t kTilePairsPerSplat = 6;

void append_png_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::filesystem::path screenshot_path(const std::filesystem::path& folder, const std::filesystem::path& scene) {
  const std::string stem = scene_stem(scene);
  for (int n = 1;; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", n);
    const std::string name = stem + "-shot-" + number + ".png";
    const std::filesystem::path candidate = folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec) || n >= 100000) return candidate;
  }
}

Expected<std::filesystem::path, std::string> save_screenshot(MainApp& app, std::uint32_t width,
                                                             std::uint32_t height) {
  if (!scene_loaded(app) || !app.renderer || !app.gpu_context || !app.gpu_queue)
    return unexpected(std::string("no scene to draw"));
  width = std::clamp<std::uint32_t>(width, 1, kMaxShotWidth);
  height = std::clamp<std::uint32_t>(height, 1, kMaxShotHeight);
  const gpu::GpuContext& ctx = *app.gpu_context;
  std::uint32_t splats = 0;
  std::array<float, 2> window_viewport{};
  {
    std::lock_guard lock(app.renderer->mutex);
    if (!app.renderer->renderer) return unexpected(std::string("no scene to draw"));
    splats = app.renderer->renderer->gaussian_count;
    window_viewport = app.renderer->renderer->viewport_size;
    app.renderer->renderer->viewport_size = {float(width), float(height)};
  }
  auto target = OffscreenTarget::create(ctx, width, height);
  SplatPaintCallback callback(app.renderer, app.gpu_queue);
  Expected<std::vector<std::uint8_t>, std::string> pixels = unexpected(std::string());
  if (!target) {
    pixels = unexpected(target.error());
  } else {
    const bool software = ctx.adapter_info.adapter_type == WGPUAdapterType_CPU;
    const OffscreenDrawLimits limits{120000, software ? kSoftwareSplatsPerSubmit : 0,
                                     std::max<std::uint64_t>(std::uint64_t(splats) * kTilePairsPerSplat, 1u << 20)};
    pixels = render_view(ctx, *target, *app.renderer, callback, view_camera(app.camera), limits);
  }
  // The window's next frame draws its own view again, with lists of the
  // usual size.
  callback.set_tile_pair_capacity(brisa::TileRenderer::default_pair_capacity(splats));
  {
    std::lock_guard lock(app.renderer->mutex);
    if (app.renderer->renderer) {
      app.renderer->renderer->viewport_size = window_viewport;
      app.renderer->renderer->viewer.invalidate();
      ++app.renderer->renderer->edit_revision;  // the cached picture was of another view
    }
  }
  if (!pixels) return unexpected(std::move(pixels).error());

  std::string png;
  if (stbi_write_png_to_func(append_png_bytes, &png, int(width), int(height), 4, pixels->data(), int(width) * 4) ==
      0)
    return unexpected(std::string("PNG encoding failed"));
  const std::filesystem::path folder =
      app.shot_folder ? *app.shot_folder : app.current_file->parent_path();
  const std::filesystem::path path = screenshot_path(folder, *app.current_file);
  if (auto written = platform::replace_file(path, png); !written) return unexpected(std::move(written).error());
  return path;
}

void take_screenshot(MainApp& app) {
  if (!scene_loaded(app) || !app.renderer) return;
  std::array<float, 2> viewport{1, 1};
  {
    std::lock_guard lock(app.renderer->mutex);
    if (!app.renderer->renderer) return;
    viewport = app.renderer->renderer->viewport_size;
  }
  std::uint32_t width = 0, height = 0;
  if (app.shot_size == 0 || app.shot_size > int(kShotSizes.size())) {
    width = static_cast<std::uint32_t>(std::max(1.0f, std::floor(viewport[0])));
    height = static_cast<std::uint32_t>(std::max(1.0f, std::floor(viewport[1])));
  } else {
    width = kShotSizes[app.shot_size - 1][0];
    height = kShotSizes[app.shot_size - 1][1];
  }
  auto saved = save_screenshot(app, width, height);
  app.status = saved ? Status::info("Saved " + scene_file_name(*saved)) : Status::error("Error: " + saved.error());
}

}  // namespace qorm
