// The side panel's preview section: open a scene file; the file shown and
// its splat count.
#pragma once
#include "app/main_app.h"

namespace qorm {

// Section body (inside its framed group). The open button shows a native
// dialog filtered to "PLY"; a picked file replaces pending_load, a
// cancelled dialog changes nothing.
void draw_preview_section(MainApp& app, const TextTable& table);

// The splat count of the scene in the slot, read under its lock; none while
// the slot is empty.
std::optional<std::uint32_t> shown_gaussian_count(const MainApp& app);

}  // namespace qorm
