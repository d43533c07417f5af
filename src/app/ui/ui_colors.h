// The fixed colours of the interface, as opaque 8-bit RGB.
#pragma once
#include <cstdint>

#include <imgui.h>

namespace qorm {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Opaque colour for ImGui style and text calls.
inline ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }
inline ImU32 to_u32(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

namespace colors {
// Panel fills.
inline constexpr Rgb kTopBar{25, 25, 35};
inline constexpr Rgb kSidePanel{30, 30, 42};
inline constexpr Rgb kViewport{13, 13, 20};
// Top bar texts.
inline constexpr Rgb kProduct{100, 180, 255};    // "QORM"
inline constexpr Rgb kTitle{160, 160, 180};      // app_title
inline constexpr Rgb kByline{110, 110, 132};     // the byline, kBylineText
inline constexpr Rgb kFileName{130, 200, 130};   // current file in the top bar
inline constexpr Rgb kViewportHint{100, 100, 120};
// Side panel.
inline constexpr Rgb kGrey{140, 140, 160};    // notes, help lines, log text, neutral status
inline constexpr Rgb kGreen{100, 200, 100};   // tool ready; mouse captured
inline constexpr Rgb kRed{255, 100, 100};     // setup failure; status beginning with "Error"
inline constexpr Rgb kOrange{255, 180, 80};   // tool not installed
inline constexpr Rgb kYellow{255, 200, 80};   // installing notice; status while predicting
}  // namespace colors

}  // namespace qorm
