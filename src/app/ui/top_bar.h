// The top bar: logo, product name, title, byline, and at the right edge the
// language toggle and the name of the file shown.
#pragma once
#include "app/main_app.h"

namespace qorm {

// Height of the top bar in points (one 24-point row and the margins).
inline constexpr float kTopBarHeight = 24.0f + 2 * 8.0f;

// Lays out the top bar across the top of the main viewport. The language
// toggle writes app.language.
void draw_top_bar(MainApp& app, const TextTable& table);

}  // namespace qorm
