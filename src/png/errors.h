// Errors of the PNG writer. Each class derives directly from the general Exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace kelvane::png {

inline constexpr std::string_view kInvalidSpecMessage =
    "The \"Portable Network Graphics\" could not be created because invalid image type "
    "parameters have being provided.";
inline constexpr std::string_view kCriticalChunkMessage =
    "The program tried to add a existent critical chunk to the current image which is not "
    "allowed.";
inline constexpr std::string_view kInvalidImageMessage =
    "It's not allowed to add a new chunk because the current image is invalid.";
inline constexpr std::string_view kHeaderNotPresentMessage =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr std::string_view kEmptySizeMessage =
    "The image size %s x %s is not valid: width and height must be at least 1.";
inline constexpr std::string_view kOversizeMessage =
    "The image size %s x %s is too large: its rows or its pixel storage would not fit in memory.";
inline constexpr std::string_view kStorageMismatchMessage =
    "The image header no longer describes its pixel storage, so its rows cannot be written.";
inline constexpr std::string_view kInterlaceUnsupportedMessage =
    "Interlaced (Adam7) image data cannot be written; set InterlaceKind to 0.";
// %s: what zlib said.
inline constexpr std::string_view kCompressionFailedMessage =
    "The image data could not be compressed: %s";

// A colour type and bit depth pair that PNG does not allow.
class EPNGInvalidSpec : public platform::Exception {
 public:
  EPNGInvalidSpec() : Exception(std::string(kInvalidSpecMessage)) {}
};

// A chunk that the image's chunk list does not accept.
class EPngError : public platform::Exception {
 public:
  using Exception::Exception;
};

// The image's chunk list does not start with a header chunk.
class EPNGHeaderNotPresent : public platform::Exception {
 public:
  EPNGHeaderNotPresent() : Exception(std::string(kHeaderNotPresentMessage)) {}
};

// A width or height below 1, or a size whose storage cannot be addressed.
class EPNGInvalidSize : public platform::Exception {
 public:
  EPNGInvalidSize(std::string_view pattern, std::int32_t width, std::int32_t height)
      : Exception(platform::FormatText(pattern, {std::to_string(width), std::to_string(height)})) {}
};

}  // namespace kelvane::png
