// The icon files kelvane writes as Windows itself makes icons of them: each picture through
// CreateIconFromResourceEx, which Explorer and LoadImage use, gives back its very pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "output/icon_file.h"
#include "output/picture_output.h"
#include "platform/stream.h"
#include "support/icon_synth.h"

namespace kelvane::output {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The colours and alpha of an icon's picture, as RGBA rows top to bottom.
Bytes PixelsOf(HICON icon, std::uint32_t width, std::uint32_t height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = static_cast<LONG>(width);
  format.bmiHeader.biHeight = -static_cast<LONG>(height);  // top to bottom
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  Bytes bgra(std::size_t{width} * height * 4);
  HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, info.hbmColor, 0, height, bgra.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != static_cast<int>(height)) return {};
  for (std::size_t p = 0; p < bgra.size(); p += 4) std::swap(bgra[p], bgra[p + 2]);
  return bgra;
}

TEST(IconInWindows, EveryPictureWithItsPixels) {
  const Bytes small = samples::MixedAlphaRgba(16, 16), odd = samples::MixedAlphaRgba(48, 33),
              large = samples::MixedAlphaRgba(256, 256);
  // The picture of 256 pixels as the PNG file an extraction writes of its pixels.
  Bytes block = large;
  for (std::size_t p = 0; p < block.size(); p += 4) std::swap(block[p], block[p + 2]);
  platform::MemoryStream png;
  ASSERT_TRUE(WritePixelBlockAsPng(block, 256, png));
  const std::vector<IconPicture> pictures = {
      {16, 16, {}, small}, {256, 256, png.Bytes(), {}}, {48, 33, {}, odd}};
  const std::vector<const Bytes*> wanted = {&small, &large, &odd};
  const Bytes file = IconFile(pictures);
  const std::vector<IconImage> images = ReadIconFile(file);
  ASSERT_EQ(images.size(), pictures.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    const IconImage& image = images[i];
    HICON icon = CreateIconFromResourceEx(
        const_cast<PBYTE>(image.bytes.data()), static_cast<DWORD>(image.bytes.size()), TRUE,
        0x00030000, static_cast<int>(image.width), static_cast<int>(image.height), LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << GetLastError();
    EXPECT_TRUE(PixelsOf(icon, image.width, image.height) == *wanted[i]);
    DestroyIcon(icon);
  }
}

}  // namespace
}  // namespace kelvane::output
