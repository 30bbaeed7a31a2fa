// An 8-bit RGBA PNG file written as a pixel block's rows come, for pictures too large to hold
// whole: the same bytes that a TPNGObject of colour type 6 and bit depth 8 with its default
// settings writes of the same pixels, with nothing held but one row and the compressor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/stream.h"
#include "png/image_data_encoder.h"

namespace kelvane::png {

class BgraPngWriter {
 public:
  // Writes the signature and the header chunk of a `width` x `height` image into `stream`, which
  // must outlive the writer. Throws EPNGInvalidSize for a width or height below 1, and what the
  // stream throws.
  BgraPngWriter(std::int32_t width, std::int32_t height, platform::OutputStream& stream);

  // The next row, the top one first: 4 x width bytes of blue, green, red and alpha.
  void WriteRow(std::span<const std::uint8_t> bgra);
  // After the last row: the rest of the image data, and the end chunk.
  void Finish();

 private:
  platform::OutputStream& stream_;
  std::optional<BgraRowEncoder> rows_;
};

// More than the file BgraPngWriter (or a TPNGObject with the default settings) writes of an
// image of `height` rows of `width` RGBA pixels can be, known without making it: zlib's own
// bound for the compressor as the encoder sets it up, and the frames around it.
class BgraPngSizeBound {
 public:
  // Throws EOutOfMemory.
  BgraPngSizeBound();
  ~BgraPngSizeBound();
  BgraPngSizeBound(const BgraPngSizeBound&) = delete;
  BgraPngSizeBound& operator=(const BgraPngSizeBound&) = delete;

  std::uint64_t Of(std::int32_t width, std::int64_t height) const;

 private:
  struct Deflater;  // a compressor set up as the encoder sets it up, never fed
  std::unique_ptr<Deflater> deflater_;
};

}  // namespace kelvane::png
