// Image decoding through stb_image (the implementation comes from libstb).
#include "platform/window_image.h"

#include <climits>
#include <cstring>

#include <stb_image.h>

namespace qorm::platform {

std::optional<RgbaImage> decode_image_rgba(std::span<const unsigned char> encoded) {
  if (encoded.empty() || encoded.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  unsigned char* data =
      stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &w, &h, &channels, 4);
  if (data == nullptr) return std::nullopt;
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  const std::size_t bytes = std::size_t(image.width) * image.height * 4;
  image.pixels.resize(bytes);
  std::memcpy(image.pixels.data(), data, bytes);
  stbi_image_free(data);
  return image;
}

}  // namespace qorm::platform
