// The side panel's Edit section: the selection tools, the edit commands,
// Save as..., and the line of counts; and the saving box with its progress
// and Cancel.
#pragma once
#include <string>

#include "app/main_app.h"

namespace qorm {

// Section body (inside its framed group). Everything but the tool buttons'
// state is disabled while no scene is shown or a save runs.
void draw_edit_section(MainApp& app, const TextTable& table);

// "N selected · M of T kept" in the table's language.
std::string edit_counts_text(const EditHistory& edits, const TextTable& table);

// The saving box: "Saving NAME", the bar and Cancel; false (nothing drawn)
// while no save runs.
bool draw_save_progress_section(MainApp& app, const TextTable& table);

}  // namespace qorm
