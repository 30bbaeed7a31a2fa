/*
 * Lays out an icon file in memory and parses one back. IconFile goes over its pictures three
 * times: to check them and add up their sizes, to write the directory, and to append the picture
 * data. The directory gives offsets of data not yet written, so the last two passes must keep the
 * same order and PutBitmap must append exactly what IconPictureBytes counts. The finished bytes
 * then go through ReadIconFile and ReadIconBitmap and are compared with the input. The images the
 * reader gives are views into the file's bytes.
 */
#include "output/icon_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "output/messages.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::output {
namespace {

// Three 16-bit fields in the header; in an entry four single bytes, two 16-bit fields and two
// 32-bit ones, which makes 16.
constexpr std::size_t kHeader = 6;
constexpr std::size_t kEntry = 16;
constexpr std::uint32_t kBitmapHeader = 40;  // a BITMAPINFOHEADER
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Low byte first whatever the machine's own order: 0x1234 goes out as 34 12. Bits above the low 16
// are dropped.
void Put16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Takes 64 bits so that sizes pass without a cast, but keeps only the low 32; the check of the
// total in IconFile ensures that nothing is lost.
void Put32(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  Put16(bytes, static_cast<std::uint32_t>(value & 0xFFFF));
  Put16(bytes, static_cast<std::uint32_t>(value >> 16));
}

// A side as the directory stores it: one byte, 0 for 256.
std::uint8_t Side(std::uint32_t pixels) {
  // A side of 0 would be read back as 256, so IconFile has to refuse it before it gets here.
  return static_cast<std::uint8_t>(pixels == kLargestIconSide ? 0 : pixels);
}

// Does no bounds check: the caller must know that both bytes lie within the span.
std::uint32_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// The bytes of one row of the AND mask: one bit a pixel, rows padded to 32 bits.
std::size_t MaskRowBytes(std::uint32_t width) {
  // A width of 32 gives 63 / 32 * 4 = 4 bytes, and 33 gives 64 / 32 * 4 = 8.
  return (std::size_t{width} + 31) / 32 * 4;
}

// For 16 x 16 this is 40 + (64 + 4) * 16 = 1128 bytes.
std::size_t BitmapBytes(std::uint32_t width, std::uint32_t height) {
  return kBitmapHeader + (std::size_t{width} * 4 + MaskRowBytes(width)) * height;
}

// Whether a pixel of the AND mask is set: the pixel shows nothing.
bool Masked(std::span<const std::uint8_t> rgba, std::size_t pixel) {
  return rgba[pixel * 4 + 3] == 0;
}

// Relies on rgba holding width x height x 4 bytes, which IconFile has checked.
void PutBitmap(std::vector<std::uint8_t>& bytes, const IconPicture& picture) {
  const std::uint32_t width = picture.width;
  const std::uint32_t height = picture.height;
  Put32(bytes, kBitmapHeader);
  Put32(bytes, width);
  Put32(bytes, 2 * std::uint64_t{height});  // the colours' rows, then the mask's
  Put16(bytes, 1);                          // colour planes
  Put16(bytes, 32);                         // bits a pixel
  Put32(bytes, 0);                          // not compressed
  Put32(bytes, BitmapBytes(width, height) - kBitmapHeader);
  for (int field = 0; field < 4; ++field) Put32(bytes, 0);  // resolution, palette: none
  const std::size_t rowPixels = width;
  // The test comes before the decrement, so the unsigned counter runs from height - 1 down to 0
  // and stops without wrapping. Colour rows need no padding, as 4 bytes a pixel already end on 32
  // bits.
  for (std::size_t row = height; row-- > 0;) {  // bottom to top
    for (std::size_t x = 0; x < rowPixels; ++x) {
      const std::size_t at = (row * rowPixels + x) * 4;
      const std::uint8_t* p = picture.rgba.data() + at;
      bytes.insert(bytes.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (std::size_t row = height; row-- > 0;) {
    std::vector<std::uint8_t> mask(MaskRowBytes(width), 0);
    for (std::size_t x = 0; x < rowPixels; ++x) {
      if (Masked(picture.rgba, row * rowPixels + x)) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Padding bits stay 0,
        // since each row starts from a cleared mask.
        mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80u >> (x % 8)));
      }
    }
    bytes.insert(bytes.end(), mask.begin(), mask.end());
  }
}

bool Same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Whether the picture read back is the picture meant.
bool ReadBackAsMeant(const IconImage& back, const IconPicture& meant) {
  if (back.width != meant.width || back.height != meant.height) return false;
  // A PNG must come back byte for byte and begin with the signature, so other data passed as png
  // is caught here.
  if (IconHoldsPng(meant.width, meant.height)) return back.png && Same(back.bytes, meant.png);
  // Must come before ReadIconBitmap, which throws on a PNG instead of giving a result to compare.
  if (back.png) return false;
  const IconBitmap bitmap = ReadIconBitmap(back);
  return bitmap.maskIsAlpha && Same(bitmap.rgba, meant.rgba);
}

}  // namespace

std::uint64_t IconPictureBytes(const IconPicture& picture) {
  return IconHoldsPng(picture.width, picture.height) ? picture.png.size()
                                                     : BitmapBytes(picture.width, picture.height);
}

std::vector<std::uint8_t> IconFile(std::span<const IconPicture> pictures) {
  if (pictures.empty())
    throw platform::Exception(Error::Code::InvalidArgument, std::string(kIconEmpty));
  // The header holds the count in 16 bits.
  if (pictures.size() > kMostIconPictures) {
    throw platform::Exception(
        Error::Code::InvalidArgument,
        platform::FormatText(kIconTooMany, {std::to_string(pictures.size())}));
  }
  // The offset of the first picture's data, just past the directory: 6 + 2 * 16 = 38 for two
  // pictures.
  std::uint64_t at = kHeader + kEntry * pictures.size();
  std::uint64_t total = at;
  for (const IconPicture& picture : pictures) {
    // Checked before IconHoldsPng, which looks only for a side of exactly 256 and would take a
    // 300-pixel picture for a bitmap.
    if (picture.width == 0 || picture.height == 0 || picture.width > kLargestIconSide ||
        picture.height > kLargestIconSide) {
      throw platform::Exception(Error::Code::InvalidArgument,
                                platform::FormatText(kIconSide, {std::to_string(picture.width),
                                                                 std::to_string(picture.height)}));
    }
    const bool png = IconHoldsPng(picture.width, picture.height);
    // Only the form that will be held is checked; the other span is ignored.
    if (png ? picture.png.empty()
            : picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
      throw platform::Exception(
          Error::Code::InvalidArgument,
          platform::FormatText(kIconPictureBytes,
                               {std::to_string(picture.width), std::to_string(picture.height)}));
    }
    total += IconPictureBytes(picture);
  }
  // Each offset and size is at most the total, so this one check makes them all fit their 32-bit
  // fields.
  if (total > 0xFFFFFFFFu)
    throw platform::Exception(Error::Code::Output, std::string(kIconTooLarge));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(total));
  Put16(bytes, 0);  // reserved
  Put16(bytes, 1);  // an icon, not a cursor
  Put16(bytes, static_cast<std::uint32_t>(pictures.size()));
  for (const IconPicture& picture : pictures) {
    const std::uint64_t size = IconPictureBytes(picture);
    bytes.push_back(Side(picture.width));
    bytes.push_back(Side(picture.height));
    bytes.push_back(0);  // no palette
    bytes.push_back(0);  // reserved
    Put16(bytes, 1);     // colour planes
    Put16(bytes, 32);    // bits a pixel
    Put32(bytes, size);
    Put32(bytes, at);
    // With two 16 x 16 bitmaps the offsets are 38 and 38 + 1128 = 1166.
    at += size;
  }
  for (const IconPicture& picture : pictures) {
    if (IconHoldsPng(picture.width, picture.height)) {
      bytes.insert(bytes.end(), picture.png.begin(), picture.png.end());
    } else {
      PutBitmap(bytes, picture);
    }
  }
  // Read back by our own reader before anyone may write it: every picture, its sides and pixels.
  const std::vector<IconImage> back = ReadIconFile(bytes);
  // Given both ends of each range, std::equal also fails when the number of pictures differs.
  if (!std::equal(back.begin(), back.end(), pictures.begin(), pictures.end(), ReadBackAsMeant)) {
    throw platform::Exception(Error::Code::Output, std::string(kIconNotAsMeant));
  }
  return bytes;
}

std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> file) {
  // The size is tested first, so that the fields are read only when the header is there.
  if (file.size() < kHeader || Get16(file, 0) != 0 || Get16(file, 2) != 1) {
    throw platform::Exception(Error::Code::Picture, std::string(kIconDamaged));
  }
  const std::size_t count = Get16(file, 4);
  if (file.size() < kHeader + kEntry * count)
    throw platform::Exception(Error::Code::Picture, std::string(kIconDamaged));
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeader + kEntry * i;
    const std::uint64_t size = Get32(file, entry + 8);
    const std::uint64_t at = Get32(file, entry + 12);
    // The offset is tested first, so that the subtraction can't wrap. In a file of 100 bytes,
    // offset 90 with size 20 is refused because only 10 bytes are left.
    if (at > file.size() || size > file.size() - at) {
      throw platform::Exception(Error::Code::Picture, std::string(kIconDamaged));
    }
    const auto side = [&](std::size_t k) { return file[entry + k] == 0 ? 256u : file[entry + k]; };
    IconImage image{side(0), side(1),
                    file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size))};
    // Fewer than 8 bytes give a shorter prefix, which Same finds unequal, so they are no PNG.
    image.png =
        Same(image.bytes.first(std::min(image.bytes.size(), kPngSignature.size())), kPngSignature);
    images.push_back(image);
  }
  return images;
}

IconBitmap ReadIconBitmap(const IconImage& image) {
  const std::span<const std::uint8_t> bytes = image.bytes;
  const std::uint32_t width = image.width;
  const std::uint32_t height = image.height;
  // The length is tested before any field is read and covers every row and mask byte that the
  // loops below reach. Bytes beyond that are ignored.
  if (image.png || bytes.size() < BitmapBytes(width, height) || Get32(bytes, 0) != kBitmapHeader ||
      Get32(bytes, 4) != width || Get32(bytes, 8) != 2 * height || Get16(bytes, 12) != 1 ||
      Get16(bytes, 14) != 32 || Get32(bytes, 16) != 0) {
    throw platform::Exception(Error::Code::Picture, std::string(kIconBitmapDamaged));
  }
  IconBitmap bitmap;
  bitmap.rgba.resize(std::size_t{width} * height * 4);
  const std::span<const std::uint8_t> colours = bytes.subspan(kBitmapHeader);
  const std::span<const std::uint8_t> mask = colours.subspan(std::size_t{width} * height * 4);
  bitmap.maskIsAlpha = true;
  for (std::size_t row = 0; row < height; ++row) {
    const std::size_t from = height - 1 - row;  // rows are stored bottom to top
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = colours.data() + (from * width + x) * 4;
      std::uint8_t* to = bitmap.rgba.data() + (row * width + x) * 4;
      to[0] = p[2];
      to[1] = p[1];
      to[2] = p[0];
      to[3] = p[3];
      const bool masked = (mask[from * MaskRowBytes(width) + x / 8] & (0x80u >> (x % 8))) != 0;
      // One pixel where mask and alpha disagree clears the flag for the whole picture; the pixels
      // are still all copied.
      if (masked != (p[3] == 0)) bitmap.maskIsAlpha = false;
    }
  }
  return bitmap;
}

}  // namespace kelvane::output
