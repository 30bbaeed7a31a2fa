/*
 * Turns digests into lowercase hexadecimal text and checks text for that form, over the Sha256
 * class that each system implements.
 */
#include <algorithm>

#include "platform/digest.h"

namespace kelvane::platform {

std::string HexText(const Sha256Value& digest) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  // The high half of the byte comes first: 0xa3 gives "a3".
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

std::string Sha256Text(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.Update(bytes);
  return HexText(digest.Finish());
}

// Uppercase digits are refused, so equal digests have equal texts.
bool IsSha256Text(std::string_view text) {
  return text.size() == 2 * kSha256Bytes && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace kelvane::platform
