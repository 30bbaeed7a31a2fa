/*
 * Computes a CRC-32 with one table lookup for each byte; the table holds every byte value's
 * remainder after eight shift steps, and the first UpdateCrc call builds it for all later ones.
 */
#include "png/crc.h"

#include <array>

namespace kelvane::png {
namespace {

using CrcTable = std::array<std::uint32_t, 256>;

CrcTable BuildCrcTable() {
  CrcTable table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

std::uint32_t UpdateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  static const CrcTable table = BuildCrcTable();  // first use; thread-safe initialisation
  for (const std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace kelvane::png
