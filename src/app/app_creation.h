// Building MainApp once the window and the GPU exist (the frame's creation
// hook), and the interface fonts it installs first.
#pragma once
#include "app/main_app.h"
#include "platform/window.h"

namespace qorm {

// Adds the interface fonts to the current GUI context: the system's
// sans-serif text faces (regular, bold) and a monospace face at the sizes
// the panels use, with the first readable CJK font merged in for the glyphs
// of the interface texts. A missing font falls back silently.
void install_interface_fonts();

// The texts whose glyphs the fonts must carry: both tables and the fixed
// texts shown beside them.
std::vector<std::string_view> interface_texts();

// MainApp with its defaults: the tool located, an empty renderer slot, the
// presets read, an empty setup log, and the render state's device, queue
// and target format when the context has them.
MainApp create_main_app(const platform::CreationContext& context);

}  // namespace qorm
