/*
 * Builds an icon file in memory from PNG pictures, and reads one back into its pictures. The
 * writer checks count, sides and total size first, then lays down a header, a directory with one
 * entry a picture, and the PNG bytes in the same order. It passes the result through the reader
 * and returns it only if every picture comes back equal. Both sides report failure by throwing
 * platform::Exception.
 */
#include "output/icon_file.h"

#include <algorithm>
#include <string>

#include "output/messages.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::output {
namespace {

// Low byte first, as the format wants: 0x0120 becomes 20 01. Bits above the lowest 16 are dropped,
// so the caller keeps the value in range.
void Put16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Takes 64 bits so that sizes and offsets pass unconverted; what lies above 32 bits is lost, which
// the limit on the total in IconFile rules out.
void Put32(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  Put16(bytes, static_cast<std::uint32_t>(value & 0xFFFF));
  Put16(bytes, static_cast<std::uint32_t>(value >> 16));
}

// A side as the directory stores it: one byte, 0 for 256.
std::uint8_t Side(std::uint32_t pixels) {
  // 256 does not fit in a byte. IconFile refuses a side of 0, so a stored 0 has one meaning.
  return static_cast<std::uint8_t>(pixels == kLargestIconSide ? 0 : pixels);
}

// Does not check the range: the caller makes sure that at + 1 lies within `bytes`.
std::uint32_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

}  // namespace

std::vector<std::uint8_t> IconFile(std::span<const IconPicture> pictures) {
  if (pictures.empty()) throw platform::Exception(std::string(kIconEmpty));
  if (pictures.size() > kMostIconPictures) {
    throw platform::Exception(
        platform::FormatText(kIconTooMany, {std::to_string(pictures.size())}));
  }
  constexpr std::uint64_t kHeader = 6;
  constexpr std::uint64_t kEntry = 16;
  // The first picture starts right after the directory: with two pictures, at 6 + 2 * 16 = 38.
  std::uint64_t at = kHeader + kEntry * pictures.size();
  std::uint64_t total = at;
  for (const IconPicture& picture : pictures) {
    if (picture.width == 0 || picture.height == 0 || picture.width > kLargestIconSide ||
        picture.height > kLargestIconSide) {
      throw platform::Exception(platform::FormatText(
          kIconSide, {std::to_string(picture.width), std::to_string(picture.height)}));
    }
    total += picture.png.size();
  }
  // Sizes and offsets are stored in 32 bits. No offset passes the total, so this one check covers
  // them all.
  if (total > 0xFFFFFFFFu) throw platform::Exception(std::string(kIconTooLarge));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(total));
  Put16(bytes, 0);  // reserved
  Put16(bytes, 1);  // an icon, not a cursor
  Put16(bytes, static_cast<std::uint32_t>(pictures.size()));
  for (const IconPicture& picture : pictures) {
    bytes.push_back(Side(picture.width));
    bytes.push_back(Side(picture.height));
    bytes.push_back(0);  // no palette
    bytes.push_back(0);  // reserved
    Put16(bytes, 1);     // colour planes
    Put16(bytes, 32);    // bits a pixel
    Put32(bytes, picture.png.size());
    Put32(bytes, at);
    // If the first picture starts at 38 and has 100 bytes, the next starts at 138.
    at += picture.png.size();
  }
  // Same order as the directory and no padding, or the offsets written above would point to the
  // wrong bytes.
  for (const IconPicture& picture : pictures) {
    bytes.insert(bytes.end(), picture.png.begin(), picture.png.end());
  }
  // Read back by our own reader before anyone may write it: every picture, its sides and bytes.
  const std::vector<IconPicture> back = ReadIconFile(bytes);
  // Given both ends of both ranges, std::equal also compares their lengths, so a lost picture
  // counts as a difference.
  const bool asMeant =
      std::equal(back.begin(), back.end(), pictures.begin(), pictures.end(),
                 [](const IconPicture& a, const IconPicture& b) {
                   return a.width == b.width && a.height == b.height &&
                          std::equal(a.png.begin(), a.png.end(), b.png.begin(), b.png.end());
                 });
  if (!asMeant) throw platform::Exception(std::string(kIconNotAsMeant));
  return bytes;
}

// The pictures returned are views into `file`, which must outlive them. A count of 0 gives an
// empty list.
std::vector<IconPicture> ReadIconFile(std::span<const std::uint8_t> file) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  // The size is tested first, since Get16 reads unchecked.
  if (file.size() < kHeader || Get16(file, 0) != 0 || Get16(file, 2) != 1) {
    throw platform::Exception(std::string(kIconDamaged));
  }
  const std::size_t count = Get16(file, 4);
  // Proves the whole directory present, so the reads in the loop stay in range.
  if (file.size() < kHeader + kEntry * count) throw platform::Exception(std::string(kIconDamaged));
  std::vector<IconPicture> pictures;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeader + kEntry * i;
    const std::uint64_t size = Get32(file, entry + 8);
    const std::uint64_t at = Get32(file, entry + 12);
    // The first test keeps the subtraction from wrapping. In a file of 200 bytes, a picture at 150
    // may have at most 50.
    if (at > file.size() || size > file.size() - at) {
      throw platform::Exception(std::string(kIconDamaged));
    }
    // Undoes Side: a stored 0 is 256 pixels.
    const auto side = [&](std::size_t k) { return file[entry + k] == 0 ? 256u : file[entry + k]; };
    pictures.push_back(
        {side(0), side(1),
         file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size))});
  }
  return pictures;
}

}  // namespace kelvane::output
