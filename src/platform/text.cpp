#include "platform/text.h"

namespace kelvane::platform {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the sequence that a lead byte announces; 0 for a byte that cannot lead one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Bytes taken by the last character of a non-empty `text`.
std::size_t LastCharacterLength(std::string_view text) {
  std::size_t continuation = 0;
  while (continuation < 3 && continuation < text.size() - 1 &&
         IsContinuation(static_cast<unsigned char>(text[text.size() - 1 - continuation]))) {
    ++continuation;
  }
  const std::size_t lead = text.size() - 1 - continuation;
  if (continuation > 0 &&
      SequenceLength(static_cast<unsigned char>(text[lead])) == continuation + 1) {
    return continuation + 1;
  }
  return 1;
}

}  // namespace

std::string DropLastCharacters(std::string_view text, std::size_t count) {
  for (std::size_t i = 0; i < count && !text.empty(); ++i) {
    text.remove_suffix(LastCharacterLength(text));
  }
  return std::string(text);
}

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_suffix(LastCharacterLength(text));
  return count;
}

}  // namespace kelvane::platform
