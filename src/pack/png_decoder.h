// Reading a PNG file that a person edited, with libpng: any colour type, bit depth and
// interlacing, made 8-bit RGBA (palettes and grey expanded, transparency made alpha, 16-bit
// samples scaled to 8, no alpha made opaque). No gamma is applied: the samples are the file's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::pack {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom
};

struct ImageSize {
  std::uint32_t width;
  std::uint32_t height;
};

// The size a PNG file's header gives, without decoding it; nothing when it has no header.
std::optional<ImageSize> PngSize(std::span<const std::uint8_t> file);

// Decodes `file` whole, its every chunk checked. Throws EPackError with libpng's reason when it
// is no PNG file or a damaged one. With `expected`, a file of another size is refused (EPackError
// kWrongSize, naming both) before its pixels are read.
RgbaImage DecodePng(std::span<const std::uint8_t> file,
                    std::optional<ImageSize> expected = std::nullopt);

}  // namespace kelvane::pack
