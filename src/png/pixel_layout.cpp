/*
 * Maps a colour type and bit depth to the bit counts, filter stride and extra stores of an image;
 * FindPixelLayout has IsAcceptedPair reject bad pairs first, so its default case can only be RGBA.
 */
#include "png/pixel_layout.h"

namespace kelvane::png {

bool IsAcceptedPair(std::uint32_t colorType, std::uint32_t bitDepth) {
  switch (colorType) {
    case kColorGrey:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case kColorPalette:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case kColorRgb:
    case kColorGreyAlpha:
    case kColorRgba:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

std::optional<PixelLayout> FindPixelLayout(std::uint32_t colorType, std::uint32_t bitDepth) {
  if (!IsAcceptedPair(colorType, bitDepth)) return std::nullopt;
  const int depth = bitDepth == 2 ? 4 : static_cast<int>(bitDepth);
  const bool wide = depth == 16;
  switch (colorType) {
    case kColorGrey:
      // Grey at depth 16 stores 8 bits per pixel, with the low bytes in their own store, but
      // filters over a stride of 2.
      return PixelLayout{wide ? 8 : depth, depth, wide ? 2 : 1, false, wide};
    case kColorPalette:
      return PixelLayout{depth, depth, 1, false, false};
    case kColorRgb:
      return PixelLayout{24, 3 * depth, 3 * depth / 8, false, wide};
    case kColorGreyAlpha:
      return PixelLayout{8, 2 * depth, depth / 4, true, wide};
    default:  // kColorRgba
      // Depth 8 gives 32 PNG bits and a stride of 4; depth 16 gives 64 and 8.
      return PixelLayout{24, 4 * depth, depth / 2, true, wide};
  }
}

}  // namespace kelvane::png
