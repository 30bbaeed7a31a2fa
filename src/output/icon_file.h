// A Windows icon file: the icon directory (a header, then one entry of 16 bytes a picture)
// followed by each picture. A picture smaller than 256 pixels on both sides is a 32-bit bitmap
// (a BITMAPINFOHEADER of twice its height, its BGRA rows bottom to top, then the AND mask of
// its fully transparent pixels), as Windows' own icons hold them and as every reader of icons
// opens them; a picture of 256 pixels on a side is its PNG file as it is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane::output {

// The most pixels an icon's picture may have on a side.
inline constexpr std::uint32_t kLargestIconSide = 256;
// The most pictures an icon file may hold.
inline constexpr std::size_t kMostIconPictures = 65535;

// Whether a picture of these sides is held as its PNG file (else as a bitmap).
constexpr bool IconHoldsPng(std::uint32_t width, std::uint32_t height) {
  return width == kLargestIconSide || height == kLargestIconSide;
}

// One picture of an icon: for a picture IconHoldsPng takes, its PNG file; for any other, its
// RGBA pixels (4 bytes each, rows top to bottom). The caller keeps the bytes.
struct IconPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> png;
  std::span<const std::uint8_t> rgba;
};

// The bytes a picture takes in an icon file: its PNG file's, or its bitmap's.
std::uint64_t IconPictureBytes(const IconPicture& picture);

// The icon file of `pictures`, in their order, read back with ReadIconFile and compared with them
// before it is given. Throws platform::Exception when there is none, more than
// kMostIconPictures, a side of 0 or more than kLargestIconSide, pixels that are not width x height
// x 4 bytes (or a PNG file missing where it is held), or more bytes than the directory's 32-bit
// offsets can reach.
std::vector<std::uint8_t> IconFile(std::span<const IconPicture> pictures);

// A picture of an icon file as its directory gives it.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> bytes;  // within the file: a PNG file or a bitmap
  bool png = false;                     // the bytes begin with PNG's signature
};

// The pictures of an icon file as its directory gives them. Throws platform::Exception when the
// directory is damaged: not an icon, or an entry whose bytes pass the end of the file.
std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> file);

// The RGBA pixels of a bitmap picture of 32 bits a pixel (rows top to bottom), and whether its
// AND mask marks exactly the pixels of alpha 0. Throws platform::Exception when the bytes are no
// such bitmap of the image's sides, or too few for its rows and mask.
struct IconBitmap {
  std::vector<std::uint8_t> rgba;
  bool maskIsAlpha = false;
};
IconBitmap ReadIconBitmap(const IconImage& image);

}  // namespace kelvane::output
