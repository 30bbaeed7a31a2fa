// How the pixels of each accepted colour type and bit depth are stored in an image and how
// they are laid out in a PNG row.
#pragma once

#include <cstdint>
#include <optional>

#include "png/png_types.h"

namespace kelvane::png {

struct PixelLayout {
  int storedBitsPerPixel;  // bits per pixel in PixelStore
  int pngBitsPerPixel;     // bits per pixel in a PNG row
  int pixelStride;       // the PNG filters' bpp: bytes from a byte to the same byte one pixel left
  bool hasAlphaStore;    // colour types 4 and 6
  bool hasLowByteStore;  // bit depth 16
};

// The layout of an accepted pair, after a bit depth of 2 has been taken as 4; nothing for a
// pair that PNG does not allow.
std::optional<PixelLayout> FindPixelLayout(std::uint32_t colorType, std::uint32_t bitDepth);

// Whether PNG allows the pair (bit depth 2 included).
bool IsAcceptedPair(std::uint32_t colorType, std::uint32_t bitDepth);

// Bytes of one stored row: the row's bits rounded up to a multiple of 32.
inline std::int64_t RowStrideFor(const PixelLayout& layout, std::int64_t width) {
  return (layout.storedBitsPerPixel * width + 31) / 32 * 4;
}

// Bytes of one PNG row without its filter-type byte.
inline std::int64_t RowLengthFor(const PixelLayout& layout, std::int64_t width) {
  return (layout.pngBitsPerPixel * width + 7) / 8;
}

}  // namespace kelvane::png
