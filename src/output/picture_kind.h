// The kinds of picture a container holds. The container's layout decides a picture's kind once,
// from its first data byte; what is written for it follows from the kind alone.
#pragma once

#include <cstdint>

namespace kelvane::output {

enum class PictureKind : std::uint8_t {
  StoredPng,   // a complete PNG file, written as it is
  PixelBlock,  // a zlib stream of blue, green, red, alpha pixels, written as a PNG file
  Unknown,     // anything else, written as it is
};

}  // namespace kelvane::output
