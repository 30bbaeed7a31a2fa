// Errors of the PNG writer. Each class derives directly from the general Exception; their texts
// are in png/messages.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "png/messages.h"

namespace kelvane::png {

// A colour type and bit depth pair that PNG does not allow.
class EPNGInvalidSpec : public platform::Exception {
 public:
  EPNGInvalidSpec() : Exception(Error::Code::Picture, std::string(kInvalidSpecMessage)) {}
};

// A chunk that the image's chunk list does not accept.
class EPngError : public platform::Exception {
 public:
  explicit EPngError(const std::string& message) : Exception(Error::Code::Picture, message) {}
};

// The image's chunk list does not start with a header chunk.
class EPNGHeaderNotPresent : public platform::Exception {
 public:
  EPNGHeaderNotPresent() : Exception(Error::Code::Picture, std::string(kHeaderNotPresentMessage)) {}
};

// A width or height below 1, or a size whose storage cannot be addressed.
class EPNGInvalidSize : public platform::Exception {
 public:
  EPNGInvalidSize(std::string_view pattern, std::int32_t width, std::int32_t height)
      : Exception(Error::Code::Picture,
                  platform::FormatText(pattern, {std::to_string(width), std::to_string(height)})) {}
};

}  // namespace kelvane::png
