// Access to the embedded logo.
#include "app/ui/logo.h"

#include "qorm_assets.h"

namespace qorm {

std::span<const unsigned char> logo_png() { return assets::logo_png(); }

const std::optional<platform::RgbaImage>& decode_logo() {
  static const std::optional<platform::RgbaImage> image = platform::decode_image_rgba(logo_png());
  return image;
}

}  // namespace qorm
