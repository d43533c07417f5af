// The status line at the bottom of the side panel: its text and colour.
#pragma once
#include <string_view>

#include "app/status.h"
#include "app/ui/text_table.h"
#include "app/ui/ui_colors.h"

namespace qorm {

// `status`, or the table's `ready` text when `status` is empty.
std::string_view status_text(std::string_view status, const TextTable& table);

// Red for an error; otherwise yellow while a prediction runs; otherwise grey.
Rgb status_color(StatusKind kind, bool predicting);

// Writes a status that the panel shows only in part to the log, once per
// distinct text (target "qorm::status", level info).
void log_long_status(std::string_view status);
// Writes a status the panel shows whole to the log when it differs from the
// last one written ("Status: Saved a.mp4 (90 frames)", target
// "qorm::status", level info): what the window said stays on record.
void log_status_change(std::string_view status);

}  // namespace qorm
