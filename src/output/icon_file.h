// A Windows icon file of PNG pictures: the icon directory (a header, then one entry of 16 bytes
// a picture) followed by each picture's PNG file as it is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane::output {

// The most pixels an icon's picture may have on a side.
inline constexpr std::uint32_t kLargestIconSide = 256;
// The most pictures an icon file may hold.
inline constexpr std::size_t kMostIconPictures = 65535;

struct IconPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> png;  // the PNG file, which the caller keeps
};

// The icon file of `pictures`, in their order, read back with ReadIconFile and compared with them
// before it is given. Throws platform::Exception when there is none, more than
// kMostIconPictures, a side of 0 or more than kLargestIconSide, or more bytes than the
// directory's 32-bit offsets can reach.
std::vector<std::uint8_t> IconFile(std::span<const IconPicture> pictures);

// The pictures of an icon file as its directory gives them (`png` within `file`). Throws
// platform::Exception when the directory is damaged: not an icon, or an entry whose bytes
// pass the end of the file.
std::vector<IconPicture> ReadIconFile(std::span<const std::uint8_t> file);

}  // namespace kelvane::output
