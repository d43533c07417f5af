// The three fixed panels of the main window are ImGui windows without
// decorations placed by the frame update; this opens and closes one.
#pragma once
#include <imgui.h>

#include "app/ui/ui_colors.h"

namespace qorm::ui {

// Begins a borderless, immovable, non-scrolling window named `id` with the
// given fill colour and inner margins (points). Position and size must be
// set with SetNextWindow* before. End with end_panel() in every case.
void begin_panel(const char* id, Rgb fill, ImVec2 margins, ImGuiWindowFlags extra_flags = 0);
void end_panel();

}  // namespace qorm::ui
