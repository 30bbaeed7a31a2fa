// kelvane-demo: writes one RGBA picture with the PNG writer, to show it at work.
#include <cstdio>
#include <filesystem>

#include "platform/exceptions.h"
#include "png/png_object.h"

int main(int argc, char** argv) {
  const std::filesystem::path path = argc > 1 ? argv[1] : "kelvane-demo.png";
  try {
    constexpr int kSize = 64;
    auto image = kelvane::png::TPNGObject::CreateEmptyImage(6, 8, kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
      // The colour row holds three bytes per pixel in the order blue, green, red, and the alpha
      // row one; 4 * 63 is 252, so the products fit a byte.
      auto colour = image->PixelRow(y);
      auto alpha = image->AlphaRow(y);
      for (int x = 0; x < kSize; ++x) {
        colour[3 * x] = static_cast<std::uint8_t>(4 * y);      // blue
        colour[3 * x + 1] = static_cast<std::uint8_t>(2 * x);  // green
        colour[3 * x + 2] = static_cast<std::uint8_t>(4 * x);  // red
        // Doubled offsets keep the centre, between pixels 31 and 32, free of fractions: x runs
        // from -63 to 63. A corner gives 3969 + 3969 = 7938, not below 4096, so it is transparent.
        const int dx = 2 * x - kSize + 1;
        const int dy = 2 * y - kSize + 1;
        alpha[x] = dx * dx + dy * dy < kSize * kSize ? 255 : 0;
      }
    }
    image->SaveToPath(path);
  } catch (const kelvane::platform::Exception& e) {
    std::fprintf(stderr, "kelvane-demo: %s\n", e.what());
    return 1;
  }
  std::printf("kelvane-demo: wrote %s\n", std::filesystem::absolute(path).c_str());
  return 0;
}
