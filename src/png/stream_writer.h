// Framing of a PNG file: the signature and the chunk frame (length, type, data, CRC-32).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/stream.h"
#include "png/png_object.h"

namespace kelvane::png {

inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47,
                                                           0x0D, 0x0A, 0x1A, 0x0A};

// Writes one complete chunk frame: the data length and the CRC most significant byte first,
// the CRC over the type code and the data. Four writes (three when `data` is empty); the data
// goes to the stream straight from `data`.
void WriteChunkFrame(platform::OutputStream& stream, ChunkName name,
                     std::span<const std::uint8_t> data);

}  // namespace kelvane::png
