// The frame of a PNG file: its 8-byte signature, and the frame of every chunk (the data length,
// the four-letter type code, the data, and the CRC-32 of type and data). Numbers in a frame are
// written most significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/stream.h"

namespace kelvane::png {

inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47,
                                                           0x0D, 0x0A, 0x1A, 0x0A};

// A chunk's four-letter ASCII type code.
class ChunkName {
 public:
  constexpr explicit ChunkName(const char (&letters)[5])
      : bytes_{static_cast<std::uint8_t>(letters[0]), static_cast<std::uint8_t>(letters[1]),
               static_cast<std::uint8_t>(letters[2]), static_cast<std::uint8_t>(letters[3])} {}

  std::span<const std::uint8_t, 4> Bytes() const { return bytes_; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  friend bool operator==(const ChunkName&, const ChunkName&) = default;

 private:
  std::array<std::uint8_t, 4> bytes_;
};

// The CRC-32 of PNG chunks (ISO 3309 / ITU-T V.42, reflected polynomial EDB88320). Feeds `bytes`
// into the register `crc` and returns the new register, with no inversion of its own: a chunk's
// CRC is UpdateCrc(0xFFFFFFFF, ...) ^ 0xFFFFFFFF. Its tables are built on the first call.
std::uint32_t UpdateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// `value` as four bytes, most significant first.
std::array<std::uint8_t, 4> BigEndian(std::uint32_t value);

// Writes one complete chunk frame. Four writes (three when `data` is empty); the data goes to the
// stream straight from `data`.
void WriteChunkFrame(platform::OutputStream& stream, ChunkName name,
                     std::span<const std::uint8_t> data);

}  // namespace kelvane::png
