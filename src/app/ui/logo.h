// The embedded application logo (a 1254 x 1254 RGB PNG compiled into the
// program): the window icon and the top-bar texture.
#pragma once
#include <optional>
#include <span>

#include "platform/window_image.h"

namespace qorm {

// The PNG bytes as embedded.
std::span<const unsigned char> logo_png();

// The logo decoded to 8-bit RGBA; none if decoding fails. The image is
// decoded on the first call only (it takes a noticeable fraction of a
// second) and shared by the icon and the texture; thread-safe.
const std::optional<platform::RgbaImage>& decode_logo();

}  // namespace qorm
