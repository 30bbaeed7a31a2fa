#include "png/chunk_frame.h"

namespace kelvane::png {
namespace {

// Table 0 is the classic byte-at-a-time table; table k gives the CRC of a byte followed by k
// zero bytes, so that eight bytes can be folded in at once ("slicing by eight"). Every input
// byte still costs one table lookup.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables BuildCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    for (std::size_t k = 1; k < tables.size(); ++k) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = tables[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
  return tables;
}

}  // namespace

std::uint32_t UpdateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  static const CrcTables t = BuildCrcTables();  // first use; thread-safe initialisation
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::array<std::uint8_t, 4> BigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

void WriteChunkFrame(platform::OutputStream& stream, ChunkName name,
                     std::span<const std::uint8_t> data) {
  stream.Write(BigEndian(static_cast<std::uint32_t>(data.size())));
  stream.Write(name.Bytes());
  if (!data.empty()) stream.Write(data);
  const std::uint32_t crc = UpdateCrc(UpdateCrc(0xFFFFFFFFu, name.Bytes()), data) ^ 0xFFFFFFFFu;
  stream.Write(BigEndian(crc));
}

}  // namespace kelvane::png
