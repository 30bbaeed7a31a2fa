// kelvane-mkicon: draws kelvane's application icon (a tray of picture tiles) as RGBA PNG files
// of the usual icon sizes, with kelvane's own PNG writer.
//   kelvane-mkicon FOLDER  writes FOLDER/kelvane-N.png for each icon size N (16 to 256)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/picture_output.h"
#include "platform/exceptions.h"

namespace {

struct Rgba {
  double r, g, b, a;
};

// Signed distance to a rounded rectangle given by its centre, half extents and corner radius.
double RoundedBox(double x, double y, double cx, double cy, double hx, double hy, double radius) {
  const double qx = std::abs(x - cx) - hx + radius;
  const double qy = std::abs(y - cy) - hy + radius;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
         radius;
}

// Paints `colour` over `dst` with the coverage of a shape at signed distance `d` (in pixels).
void Over(Rgba& dst, const Rgba& colour, double d) {
  const double a = std::clamp(0.5 - d, 0.0, 1.0) * colour.a;
  const double outA = a + dst.a * (1 - a);
  if (outA <= 0) return;
  dst.r = (colour.r * a + dst.r * dst.a * (1 - a)) / outA;
  dst.g = (colour.g * a + dst.g * dst.a * (1 - a)) / outA;
  dst.b = (colour.b * a + dst.b * dst.a * (1 - a)) / outA;
  dst.a = outA;
}

Rgba Pixel(double x, double y, double s) {
  Rgba p{0, 0, 0, 0};
  // The tray: a rounded square with a vertical gradient from teal to deep blue.
  const double t = y / s;
  const Rgba tray{31 + (22 - 31) * t, 126 + (58 - 126) * t, 150 + (110 - 150) * t, 1};
  Over(p, tray, RoundedBox(x, y, s / 2, s / 2, s * 0.46, s * 0.46, s * 0.16) * 1);
  // Three by three picture tiles.
  const Rgba tiles[9] = {{250, 178, 60, 1},  {240, 96, 96, 1},   {120, 200, 120, 1},
                         {255, 230, 120, 1}, {250, 250, 250, 1}, {110, 170, 250, 1},
                         {200, 120, 220, 1}, {250, 150, 80, 1},  {90, 210, 200, 1}};
  const double cell = s * 0.26;
  const double start = s / 2 - cell;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double cx = start + col * cell;
      const double cy = start + row * cell;
      Over(p, tiles[row * 3 + col],
           RoundedBox(x, y, cx, cy, cell * 0.38, cell * 0.38, cell * 0.12));
    }
  }
  return p;
}

std::uint8_t Byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kelvane-mkicon FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
    for (const int size : {KELVANE_ICON_SIZES}) {
      std::vector<std::uint8_t> block(4u * size * size);
      constexpr int kSamples = 4;  // 4 x 4 samples a pixel smooth the edges
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          double r = 0, g = 0, b = 0, a = 0;
          for (int sy = 0; sy < kSamples; ++sy) {
            for (int sx = 0; sx < kSamples; ++sx) {
              const Rgba p = Pixel(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples, size);
              r += p.r * p.a;
              g += p.g * p.a;
              b += p.b * p.a;
              a += p.a;
            }
          }
          std::uint8_t* pixel = &block[4u * (static_cast<unsigned>(y) * size + x)];
          pixel[0] = Byte(a > 0 ? b / a : 0);
          pixel[1] = Byte(a > 0 ? g / a : 0);
          pixel[2] = Byte(a > 0 ? r / a : 0);
          pixel[3] = Byte(255 * a / (kSamples * kSamples));
        }
      }
      kelvane::output::SavePixelsAsPng(block, size,
                                       folder / ("kelvane-" + std::to_string(size) + ".png"));
    }
  } catch (const kelvane::platform::Exception& e) {
    std::fprintf(stderr, "kelvane-mkicon: %s\n", e.what());
    return 1;
  }
  return 0;
}
