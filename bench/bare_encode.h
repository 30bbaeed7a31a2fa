// The bare minimum that turns a pixel block into PNG image data: swizzle blue-green-red-alpha
// to RGBA, Sub-filter every row and deflate all rows in one call at level 7, window 15, memory
// level 8. No chunks and no CRC: the floor our writer is measured against.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::bench {

// Returns the length of the zlib stream, left in `out`; 0 when deflate fails. `filtered` and
// `out` are working buffers kept between calls.
inline std::size_t BareEncode(const std::uint8_t* bgra, std::size_t width, std::size_t rows,
                              std::vector<std::uint8_t>& filtered, std::vector<std::uint8_t>& out) {
  const std::size_t rowLength = 4 * width;
  filtered.resize((rowLength + 1) * rows);
  std::uint8_t* dst = filtered.data();
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* src = bgra + rowLength * y;
    *dst++ = 1;  // Sub
    std::uint8_t prev[4] = {0, 0, 0, 0};
    for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
      const std::uint8_t rgba[4] = {src[2], src[1], src[0], src[3]};
      for (int k = 0; k < 4; ++k) {
        dst[k] = static_cast<std::uint8_t>(rgba[k] - prev[k]);
        prev[k] = rgba[k];
      }
    }
  }
  z_stream z{};
  if (deflateInit2(&z, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  out.resize(deflateBound(&z, filtered.size()));
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
  const std::size_t length = z.total_out;
  deflateEnd(&z);
  return finished ? length : 0;
}

}  // namespace kelvane::bench
