#include "output/icon_file.h"

#include <string>

#include "output/messages.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::output {
namespace {

void Put16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  Put16(bytes, static_cast<std::uint32_t>(value & 0xFFFF));
  Put16(bytes, static_cast<std::uint32_t>(value >> 16));
}

// A side as the directory stores it: one byte, 0 for 256.
std::uint8_t Side(std::uint32_t pixels) {
  return static_cast<std::uint8_t>(pixels == kLargestIconSide ? 0 : pixels);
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
    at += picture.png.size();
  }
  for (const IconPicture& picture : pictures) {
    bytes.insert(bytes.end(), picture.png.begin(), picture.png.end());
  }
  return bytes;
}

}  // namespace kelvane::output
