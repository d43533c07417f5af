// The side panel's box for a scene that is loading in the background: the
// file name, a progress bar with the fraction read, and a Cancel button.
#pragma once
#include <string>

#include "app/main_app.h"
#include "app/ui/text_table.h"

namespace qorm {

// "Loading NAME" (in the language of `table`) for the running load's file;
// empty without one.
std::string load_progress_label(const MainApp& app, const TextTable& table);

// Draws the box while a load runs (nothing otherwise); Cancel calls
// cancel_scene_load. Returns true when it drew the box.
bool draw_load_progress_section(MainApp& app, const TextTable& table);

}  // namespace qorm
