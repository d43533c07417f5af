// Pictures of the shown scene from the window (F12 and the panel's
// button): the splats alone, without the panels, drawn offscreen from the
// window's camera at the viewport's size or a chosen one, and written as a
// PNG file into the folder the user picked (the scene's folder until then).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/main_app.h"
#include "platform/expected.h"

namespace qorm {

// The largest picture: 7680 x 4320 (8K UHD); larger views are drawn in
// bands of tile rows like qorm-render's.
inline constexpr std::uint32_t kMaxShotWidth = 7680, kMaxShotHeight = 4320;

// The sizes the panel offers after "the viewport's": width, height.
inline constexpr std::array<std::array<std::uint32_t, 2>, 3> kShotSizes{{{1920, 1080}, {3840, 2160}, {7680, 4320}}};

// The first "STEM-shot-NNN.png" (NNN from 001) in `folder` that does not
// exist yet, STEM being the scene file's name without its format ending.
std::filesystem::path screenshot_path(const std::filesystem::path& folder, const std::filesystem::path& scene);

// Draws the shown scene seen through the window's camera at width x height
// (each clamped to 1 and the maxima above) and writes it beside the chosen
// name and renamed over it; returns the file written. Errors are the
// failing step's text. Needs a shown scene and the window's GPU context.
Expected<std::filesystem::path, std::string> save_screenshot(MainApp& app, std::uint32_t width, std::uint32_t height);

// The panel's button and F12: save_screenshot at the size picked in the
// panel (MainApp::shot_size; 0: the viewport's, in points, as the window
// last drew it), then the status: "Saved NAME.png" or "Error: ...".
// Nothing while no scene is shown.
void take_screenshot(MainApp& app);

}  // namespace qorm
