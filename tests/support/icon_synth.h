// Seeded pictures that look like real icons, for tests, benchmarks and sample containers.
// A picture is a pixel block: 4 bytes a pixel in the order blue, green, red, alpha, rows from
// top to bottom, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane::samples {

enum class PictureStyle {
  Icon,        // a rounded shape with a smooth gradient, an anti-aliased alpha edge and a flat
               // symbol on it, over a fully transparent background
  GrainyIcon,  // the same with the grain of a rendered picture: a little noise on every pixel
  Noise,       // random bytes: what no compressor can shrink
};

struct PixelBlock {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // 4 * width * height bytes
};

// The same arguments always give the same bytes.
PixelBlock MakePicture(PictureStyle style, int width, int height, std::uint32_t seed);

// RGBA pixels of `width` x `height` (rows top to bottom) in which neighbours differ, every fourth
// fully transparent with its colour kept and the others of many alphas: for readers that must
// give back every byte of a picture.
std::vector<std::uint8_t> MixedAlphaRgba(std::uint32_t width, std::uint32_t height);

}  // namespace kelvane::samples
