// The side panel's Screenshot section: the button (F12 does the same), the
// picture's size and the folder pictures go to.
#pragma once
#include "app/main_app.h"

namespace qorm {

// Section body (inside its framed group).
void draw_shot_section(MainApp& app, const TextTable& table);

}  // namespace qorm
