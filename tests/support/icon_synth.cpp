#include "support/icon_synth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kelvane::samples {
namespace {

struct Colour {
  double r, g, b;
};

Colour Mix(const Colour& a, const Colour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Signed distance from (x, y) to a rounded rectangle centred in a w x h picture.
double RoundedRectDistance(double x, double y, double w, double h, double inset, double radius) {
  // Half the sides of the inner rectangle that the corner circles are centred on. For a 48 x 48
  // picture with inset 2.88 and radius 9.6 it is 11.52; the centre then gets -11.52 - 9.6 =
  // -21.12, its distance to the nearest side, negative for inside.
  const double hx = w / 2 - inset - radius;
  const double hy = h / 2 - inset - radius;
  const double dx = std::max(std::abs(x - w / 2) - hx, 0.0);
  const double dy = std::max(std::abs(y - h / 2) - hy, 0.0);
  const double outside = std::hypot(dx, dy);
  const double inside = std::min(std::max(std::abs(x - w / 2) - hx, std::abs(y - h / 2) - hy), 0.0);
  return outside + inside - radius;
}

// A ramp one pixel wide across the edge: a distance of -0.5 gives 1, 0 gives 0.5, and 0.5 gives 0.
double Coverage(double distance) {
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

// Clamped before the cast, as converting a double outside the range of a byte is undefined. Adding
// a half rounds: 99.6 becomes 100, and 255 becomes 255.5, which still truncates to 255.
std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

}  // namespace

PixelBlock MakePicture(PictureStyle style, int width, int height, std::uint32_t seed) {
  PixelBlock block{width, height, std::vector<std::uint8_t>(4u * width * height)};
  std::mt19937 random(seed);
  if (style == PictureStyle::Noise) {
    for (auto& b : block.bgra) b = static_cast<std::uint8_t>(random());
    return block;
  }
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Braces evaluate left to right, so the three draws reach red, green and blue in a fixed order.
  const Colour top{unit(random) * 255, unit(random) * 255, unit(random) * 255};
  const Colour bottom{unit(random) * 255, unit(random) * 255, unit(random) * 255};
  const Colour symbol{unit(random) > 0.5 ? 255.0 : 20.0, 240.0, unit(random) * 255};
  const double w = width;
  const double h = height;
  const double inset = std::max(1.0, std::min(w, h) * 0.06);
  const double radius = std::min(w, h) * (0.1 + 0.2 * unit(random));
  const double symbolRadius = std::min(w, h) * (0.15 + 0.1 * unit(random));
  const double cx = w * (0.4 + 0.2 * unit(random));
  const double cy = h * (0.4 + 0.2 * unit(random));
  // Gradient direction, and the grain of a rendered picture: a little dither noise.
  const double angle = unit(random) * 6.283185307179586;
  const double gx = std::cos(angle);
  const double gy = std::sin(angle);
  // Drawn after the shape and colours, and only for GrainyIcon, so both icon styles share those
  // for the same seed.
  const int grain = style == PictureStyle::GrainyIcon ? 1 + static_cast<int>(random() % 4) : 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double shape = Coverage(RoundedRectDistance(px, py, w, h, inset, radius));
      std::uint8_t* p = &block.bgra[4u * (static_cast<unsigned>(y) * width + x)];
      if (shape <= 0.0) {
        p[0] = p[1] = p[2] = p[3] = 0;  // transparent background, colour 0
        continue;
      }
      const double t =
          std::clamp(0.5 + ((px - w / 2) * gx + (py - h / 2) * gy) / std::max(w, h), 0.0, 1.0);
      Colour c = Mix(top, bottom, t);
      if (grain > 0) {
        // The remainder is unsigned, so it becomes an int before the subtraction: grain 2 gives 0
        // to 4, then -2 to 2. One value shifts all three channels, changing brightness and not
        // hue.
        const double noise = static_cast<int>(random() % (2 * grain + 1)) - grain;
        c = {c.r + noise, c.g + noise, c.b + noise};
      }
      const double mark = Coverage(std::hypot(px - cx, py - cy) - symbolRadius);
      c = Mix(c, symbol, mark);
      // The colour is not multiplied by the coverage; an edge pixel keeps its full colour and only
      // its alpha drops.
      p[0] = ToByte(c.b);
      p[1] = ToByte(c.g);
      p[2] = ToByte(c.r);
      p[3] = ToByte(255.0 * shape);
    }
  }
  return block;
}

std::vector<std::uint8_t> MixedAlphaRgba(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
    rgba[p * 4] = static_cast<std::uint8_t>(p * 37);
    rgba[p * 4 + 1] = static_cast<std::uint8_t>(p * 11 + 3);
    rgba[p * 4 + 2] = static_cast<std::uint8_t>(p / 7);
    rgba[p * 4 + 3] = p % 4 == 0 ? 0 : p % 4 == 1 ? 255 : static_cast<std::uint8_t>(p * 5);
  }
  return rgba;
}

}  // namespace kelvane::samples
