// The CRC-32 of PNG chunks (ISO 3309 / ITU-T V.42, reflected polynomial EDB88320).
#pragma once

#include <cstdint>
#include <span>

namespace kelvane::png {

// Feeds `bytes` into the CRC register `crc` and returns the new register. Does no inversion of
// its own: a chunk's CRC is UpdateCrc(0xFFFFFFFF, ...) ^ 0xFFFFFFFF. The tables behind it are
// built once, on the first call of the process.
std::uint32_t UpdateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace kelvane::png
