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
#include "app/export/offscreen_scene.h"
#include "app/scene/scene_name.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/offscreen_target.h"
#include "platform/files.h"

namespace qorm {
namespace {

// Takes a screenshot by drawing the scene offscreen, encoding it as PNG in memory and writing the
// finished bytes to a free file name. take_screenshot picks the size and reports the outcome in
// the status; save_screenshot does the work and returns the path or an error. The encoder hands
// its bytes to this callback, whose context is the string that collects them.
void append_png_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::filesystem::path screenshot_path(const std::filesystem::path& folder, const std::filesystem::path& scene) {
  const std::string stem = scene_stem(scene);
  for (int n = 1;; ++n) {
    char number[16];
    // Three digits are a minimum width: 7 gives "007" and 1000 gives "1000".
    std::snprintf(number, sizeof number, "%03d", n);
    const std::string name = stem + "-shot-" + number + ".png";
    const std::filesystem::path candidate = folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::error_code ec;
    // With 001 and 002 present this returns 003. The bound ends the search: number 100000 is
    // returned whether or not it exists.
    if (!std::filesystem::exists(candidate, ec) || n >= 100000) return candidate;
  }
}

Expected<std::filesystem::path, std::string> save_screenshot(MainApp& app, std::uint32_t width,
                                                             std::uint32_t height) {
  // Checked here too, although draw_scene_offscreen repeats it, because the GPU context is
  // dereferenced first to create the target.
  if (!scene_loaded(app) || !app.renderer || !app.gpu_context || !app.gpu_queue)
    return unexpected(std::string("no scene to draw"));
  width = std::clamp<std::uint32_t>(width, 1, kMaxShotWidth);
  height = std::clamp<std::uint32_t>(height, 1, kMaxShotHeight);
  auto target = OffscreenTarget::create(*app.gpu_context, width, height);
  if (!target) return unexpected(std::move(target).error());
  auto pixels = draw_scene_offscreen(app, *target, view_camera(app.camera));
  {
    // The cached picture was of another view.
    std::lock_guard lock(app.renderer->mutex);
    // Raised before the result is looked at, so that a failed draw also makes the window render
    // afresh.
    if (app.renderer->renderer) ++app.renderer->renderer->edit_revision;
  }
  if (!pixels) return unexpected(std::move(pixels).error());

  std::string png;
  // Four channels, rows tightly packed: a picture 1920 wide has a stride of 7680 bytes. A return
  // of 0 means failure.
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
    // The size is copied out and the lock released before save_screenshot, which locks the same
    // mutex itself.
    std::lock_guard lock(app.renderer->mutex);
    if (!app.renderer->renderer) return;
    viewport = app.renderer->renderer->viewport_size;
  }
  std::uint32_t width = 0, height = 0;
  // 0 means the viewport's size, and so does a number past the table; 1 to 3 select entries 0 to
  // 2, so 1 gives 1920 x 1080.
  if (app.shot_size == 0 || app.shot_size > int(kShotSizes.size())) {
    // Fractions are cut off and at least one pixel is kept: 1280.7 becomes 1280, and 0.4 becomes
    // 1.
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
