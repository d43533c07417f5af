// PNG decoding to 8-bit RGBA for the window icon and GUI textures.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qorm::platform {

// An image of 4 bytes per pixel (R, G, B, A, not premultiplied), rows top to
// bottom without padding.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes a PNG (or another format stb_image knows) from memory with the
// decoder's default limits, converting any channel layout to RGBA8. None when
// the bytes cannot be decoded.
std::optional<RgbaImage> decode_image_rgba(std::span<const unsigned char> encoded);

}  // namespace qorm::platform
