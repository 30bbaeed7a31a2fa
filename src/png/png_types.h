// What every part of the PNG writer shares: the colour types, the filter-type bits of a
// RowFilters set, the header record and the smallest IDAT chunk limit. Nothing here depends on
// the image object, so that the files of the writer point one way: the object and the image
// data encoder both build on this, and neither on the other's insides.
#pragma once

#include <cstdint>

namespace kelvane::png {

// PNG colour types.
inline constexpr std::uint8_t kColorGrey = 0;
inline constexpr std::uint8_t kColorRgb = 2;
inline constexpr std::uint8_t kColorPalette = 3;
inline constexpr std::uint8_t kColorGreyAlpha = 4;
inline constexpr std::uint8_t kColorRgba = 6;

// Bits of RowFilters: bit n allows PNG filter type n.
inline constexpr std::uint8_t kFilterNone = 1 << 0;
inline constexpr std::uint8_t kFilterSub = 1 << 1;
inline constexpr std::uint8_t kFilterUp = 1 << 2;
inline constexpr std::uint8_t kFilterAverage = 1 << 3;
inline constexpr std::uint8_t kFilterPaeth = 1 << 4;
inline constexpr std::uint8_t kAllFilters = 0x1F;

inline constexpr std::int32_t kMinIdatChunkLimit = 65535;
// The zlib level of a new image's data.
inline constexpr std::uint8_t kDefaultDeflateLevel = 7;

// The header record, in the order of the PNG header chunk's data; numbers in host order.
struct HeaderRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t colorType = 0;
  std::uint8_t compressionMethod = 0;
  std::uint8_t filterMethod = 0;
  std::uint8_t interlaceMethod = 0;  // not written: the image's InterlaceKind is
};

}  // namespace kelvane::png
