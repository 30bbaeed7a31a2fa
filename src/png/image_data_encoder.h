// The image data encoder: packs each row into PNG byte order, filters it, deflates all rows as
// one zlib stream and writes that stream as IDAT chunks of exactly IdatChunkLimit bytes, but
// the last, which holds the remaining 1 to IdatChunkLimit bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/byte_buffer.h"
#include "platform/stream.h"
#include "png/chunk_frame.h"
#include "png/png_types.h"

namespace kelvane::png {

// The filtered versions of one PNG row and the choice between them. Each row buffer t holds
// the filter-type byte t followed by RowLength filtered bytes, so that a chosen row goes to the
// compressor as it stands. Buffer 0 doubles as the prior row: it holds the previous packed row
// (zeros before the first) until Choose() replaces it with the current one.
class RowFilter {
 public:
  // `allowed` is a RowFilters set; `pixelStride` is the PNG filters' bpp.
  RowFilter(std::uint8_t allowed, std::int32_t rowLength, std::int32_t pixelStride);

  // The current row, packed into PNG byte order; fill it before each Choose().
  std::span<std::uint8_t> Raw() { return Row(kRawIndex); }

  // Computes the allowed filtered rows of Raw() against the prior row, makes Raw() the prior
  // row of the next call, and returns the chosen filter type (0 to 4): the only allowed type
  // when there is one, else the type with the most bytes equal to one of the two before them,
  // the lowest type on a tie, and 0 when no allowed type counts any.
  int Choose();

  // Filter-type byte t followed by row t's filtered bytes, as the last Choose() left them. Under
  // the set {Sub} alone, row 0 is not kept up to date, for nothing can choose or read it.
  std::span<const std::uint8_t> Filtered(int type) const {
    return {rows_[static_cast<std::size_t>(type)].data(), rowLength_ + 1};
  }

 private:
  static constexpr std::size_t kRawIndex = 5;
  std::span<std::uint8_t> Row(std::size_t index) { return {rows_[index].data() + 1, rowLength_}; }

  std::uint8_t allowed_;
  std::size_t rowLength_;
  std::size_t pixelStride_;
  std::array<platform::ByteBuffer, 6> rows_;
};

// What the encoder reads of an image: its header, its stored rows and the settings of its
// encoding. The image object hands it over for one save; the encoder only reads it.
struct ImageDataSource {
  HeaderRecord header;     // the header the storage was prepared for, not interlaced
  std::int32_t rowStride;  // bytes of one stored colour row
  // Stored colour rows bottom-up (image row 0 last); alpha rows top-down (colour types 4 and 6
  // only, else empty).
  std::span<const std::uint8_t> pixelStore;
  std::span<const std::uint8_t> alphaStore;
  const std::array<std::uint8_t, 256>& encodeTable;
  std::uint8_t rowFilters;
  std::uint8_t deflateLevel;
  std::int32_t idatChunkLimit;
  ChunkName chunkName;  // of the frames written: the image data chunk's own
};

// Writes the image data of `image` into `stream` as `image.chunkName` frames. Throws
// ECompressionError when zlib reports an error (at any point: no stream is ever passed off as
// whole), EOutOfMemory, and what the stream throws.
void EncodeImageData(const ImageDataSource& image, platform::OutputStream& stream);

class IdatDeflater;

// The image data of an 8-bit RGBA image under the default encoding (an identity table and the
// filter set {Sub}), fed one row at a time in a pixel block's order of bytes (blue, green, red,
// alpha), the top row first: the same frames that EncodeImageData writes for those pixels, with
// nothing held but one row and the compressor. Throws what EncodeImageData throws.
class BgraRowEncoder {
 public:
  BgraRowEncoder(std::int32_t width, std::uint8_t deflateLevel, std::int32_t idatChunkLimit,
                 ChunkName name, platform::OutputStream& stream);
  ~BgraRowEncoder();
  BgraRowEncoder(const BgraRowEncoder&) = delete;
  BgraRowEncoder& operator=(const BgraRowEncoder&) = delete;

  // The next row: 4 x width bytes.
  void WriteRow(std::span<const std::uint8_t> bgra);
  // After the last row: ends the stream and writes what is left.
  void Finish();

 private:
  std::size_t width_;
  platform::ByteBuffer row_;  // the filter-type byte and the filtered row
  std::unique_ptr<IdatDeflater> deflater_;
};

}  // namespace kelvane::png
