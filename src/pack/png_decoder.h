// Reading a PNG file that a person edited, with libpng: any colour type, bit depth and
// interlacing, made 8-bit RGBA (palettes and grey expanded, transparency made alpha, 16-bit
// samples scaled to 8, no alpha made opaque). No gamma is applied: the samples are the file's.
//
// Whatever a file says of itself costs no more than its own bytes before its pixels are paid
// for: its chunks must each end inside the file before libpng reads any of them, the chunks
// that carry no pixels (text, palettes of suggestions, colour profiles, ...) are passed over
// without being held, and the pixels are charged to a budget before a row is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "platform/byte_budget.h"

namespace kelvane::pack {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom
};

struct ImageSize {
  std::uint32_t width;
  std::uint32_t height;
};

// The size a PNG file's header gives, without decoding it; nothing when it has no header.
std::optional<ImageSize> PngSize(std::span<const std::uint8_t> file);

// What decoding one file may take.
struct DecodeLimits {
  // When given, charged the bytes of the file's pixels as 8-bit RGBA (4 a pixel) before any row
  // is decoded: EInflateBudget when they do not fit.
  platform::ByteBudget* budget = nullptr;
  std::stop_token stop;  // once requested: ECancelled, at the next rows
};

// The bytes of 8-bit RGBA pixels of a picture of `size`.
std::uint64_t RgbaBytes(const ImageSize& size);

// Decodes `file` whole, its every chunk checked. Throws EPackError with libpng's reason when it
// is no PNG file or a damaged one, and when a chunk claims more bytes than the file has left.
// With `expected`, a file of another size is refused (EPackError kWrongSize, naming both) before
// its pixels are read. Throws what `limits` call for.
RgbaImage DecodePng(std::span<const std::uint8_t> file,
                    std::optional<ImageSize> expected = std::nullopt,
                    const DecodeLimits& limits = {});

// Checks that `file` decodes whole as DecodePng would decode it, holding one row at a time:
// throws what DecodePng throws, and keeps nothing.
void CheckPng(std::span<const std::uint8_t> file, std::optional<ImageSize> expected = std::nullopt,
              const DecodeLimits& limits = {});

}  // namespace kelvane::pack
