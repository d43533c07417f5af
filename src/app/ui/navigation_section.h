// The side panel's navigation section: mode selector, help lines, speed
// sliders, Reset View, field of view, and the presets list.
#pragma once

namespace qorm {

struct MainApp;
struct TextTable;

// Draws the section body with ImGui inside the side panel's framed group and
// carries out its actions (Reset View, Save, Load, delete). Save and delete
// rewrite the presets file. UI thread, once per frame.
void draw_navigation_section(MainApp& app, const TextTable& texts);

}  // namespace qorm
