/*
 * Turns pixel rows into filtered PNG scanlines, compresses them as one zlib stream and writes that
 * stream out in chunk frames. EncodeImageData reads a stored image: a pack function puts each row
 * into PNG byte order in the RowFilter's raw row, Choose filters it, and IdatDeflater compresses
 * the result. BgraRowEncoder gets its rows from the caller and packs and Sub-filters them in one
 * pass, as EncodeImageData also does for plain RGBA. Rows go in top first, and the finishing call
 * must follow the last one, because the compressor holds output back until then.
 */
#include "png/image_data_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "platform/zlib_memory.h"
#include "png/chunk_frame.h"
#include "png/errors.h"
#include "png/pixel_layout.h"

namespace kelvane::png {

// ---- RowFilter ----

RowFilter::RowFilter(std::uint8_t allowed, std::int32_t rowLength, std::int32_t pixelStride)
    : allowed_(allowed & kAllFilters),
      rowLength_(static_cast<std::size_t>(rowLength)),
      pixelStride_(static_cast<std::size_t>(pixelStride)) {
  // Storage goes only to row 0, the raw row and the rows of allowed filters. Row 0 is needed even
  // when None is not allowed, because it doubles as the prior row.
  for (std::size_t t = 0; t < rows_.size(); ++t) {
    if (t == 0 || t == kRawIndex || (allowed_ & (1u << t))) {
      rows_[t] = platform::ByteBuffer(rowLength_ + 1);
      // PNG puts the filter type ahead of each row's data. It is set once here, and the filters
      // write from byte 1 on.
      rows_[t][0] = static_cast<std::uint8_t>(t);
    }
  }
}

namespace {

// Returns whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. Ties go
// to a, then b, and a decoder must break them the same way. For 10, 20 and 12 the estimate is 18,
// the distances are 8, 2 and 6, and the result is 20.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// The rows never overlap; saying so lets the compiler vectorise the subtraction.
void SubFilter(const std::uint8_t* __restrict raw, std::uint8_t* __restrict out, std::size_t n,
               std::size_t bpp) {
  std::copy(raw, raw + bpp, out);
  // Differences wrap modulo 256: a 5 after a 10 is stored as 251, and the decoder's addition wraps
  // back to 5.
  for (std::size_t j = bpp; j < n; ++j) out[j] = static_cast<std::uint8_t>(raw[j] - raw[j - bpp]);
}

// Positions j >= 2 whose byte equals one of the two before it.
std::uint32_t CountRepeats(std::span<const std::uint8_t> row) {
  // The count stands in for how well a row will compress. In 7 7 3 7 only the last byte counts, as
  // it equals the byte two places back.
  std::uint32_t count = 0;
  for (std::size_t j = 2; j < row.size(); ++j) {
    count += (row[j] == row[j - 1] || row[j] == row[j - 2]) ? 1u : 0u;
  }
  return count;
}

}  // namespace

// Expects the current row in the raw row and is called once per row, top down. Row 0 holds the
// previous row while the filters run and takes the current one only afterwards; copying sooner
// would make Up subtract the row from itself. After the copy, row 0 is also the finished None row.
int RowFilter::Choose() {
  const std::uint8_t* raw = rows_[kRawIndex].data() + 1;
  const std::uint8_t* prior = rows_[0].data() + 1;
  const std::size_t n = rowLength_;
  // Keeps the first-pixel copy in SubFilter within a row shorter than the stride.
  const std::size_t bpp = std::min(pixelStride_, n);

  if (allowed_ & kFilterSub) SubFilter(raw, rows_[1].data() + 1, n, bpp);
  if (allowed_ & kFilterUp) {
    std::uint8_t* out = rows_[2].data() + 1;
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<std::uint8_t>(raw[j] - prior[j]);
  }
  if (allowed_ & kFilterAverage) {
    std::uint8_t* out = rows_[3].data() + 1;
    for (std::size_t j = 0; j < n; ++j) {
      // The sum is taken in unsigned, so its ninth bit survives the shift: 200 and 101 average to
      // 150, and a raw 140 is stored as 246.
      const unsigned left = j >= bpp ? raw[j - bpp] : 0u;
      out[j] = static_cast<std::uint8_t>(raw[j] - ((left + prior[j]) >> 1));
    }
  }
  if (allowed_ & kFilterPaeth) {
    std::uint8_t* out = rows_[4].data() + 1;
    for (std::size_t j = 0; j < n; ++j) {
      const int left = j >= bpp ? raw[j - bpp] : 0;
      const int upperLeft = j >= bpp ? prior[j - bpp] : 0;
      out[j] = static_cast<std::uint8_t>(raw[j] - Paeth(left, prior[j], upperLeft));
    }
  }
  // Sub alone never reads the prior row and never falls back to None: the copy would be lost.
  if (allowed_ == kFilterSub) return 1;
  std::copy(raw, raw + n, rows_[0].data() + 1);

  if (allowed_ == 0 || allowed_ == kFilterNone) return 0;
  int best = 0;
  std::uint32_t longest = 0;
  for (int t = 0; t <= 4; ++t) {
    const auto bit = static_cast<std::uint8_t>(1u << t);
    if (!(allowed_ & bit)) continue;
    if (allowed_ == bit) return t;
    const std::uint32_t count = CountRepeats(Filtered(t).subspan(1));
    // The strict comparison gives a tie to the lower filter number. If no candidate has a repeat,
    // `best` stays 0 and the unfiltered row is sent.
    if (count > longest) {
      best = t;
      longest = count;
    }
  }
  return best;
}

namespace {

// ---- Packing: one stored row (and its alpha row) into PNG byte order ----

using Table = std::array<std::uint8_t, 256>;
using PackRowFn = void (*)(const std::uint8_t* colour, const std::uint8_t* alpha,
                           const Table& table, std::uint8_t* out, std::size_t width,
                           std::size_t rowLength);

// Copies by byte length, not by width, since at depths below 8 several pixels share a byte.
void PackCopy(const std::uint8_t* colour, const std::uint8_t*, const Table&, std::uint8_t* out,
              std::size_t, std::size_t rowLength) {
  std::copy(colour, colour + rowLength, out);
}

// The stored byte becomes the high half of a big-endian 16-bit sample, and the low half is 0: 0x80
// is written as 0x8000.
void PackGrey16(const std::uint8_t* colour, const std::uint8_t*, const Table&, std::uint8_t* out,
                std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, out += 2) {
    out[0] = colour[x];
    out[1] = 0;
  }
}

// Pixels are stored blue, green, red and PNG wants red first, so each triple is read backwards,
// with every sample going through the table.
void PackRgb8(const std::uint8_t* colour, const std::uint8_t*, const Table& t, std::uint8_t* out,
              std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, colour += 3, out += 3) {
    out[0] = t[colour[2]];
    out[1] = t[colour[1]];
    out[2] = t[colour[0]];
  }
}

void PackRgb16(const std::uint8_t* colour, const std::uint8_t*, const Table& t, std::uint8_t* out,
               std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, colour += 3, out += 6) {
    out[0] = t[colour[2]];
    out[1] = 0;
    out[2] = t[colour[1]];
    out[3] = 0;
    out[4] = t[colour[0]];
    out[5] = 0;
  }
}

void PackGreyAlpha8(const std::uint8_t* colour, const std::uint8_t* alpha, const Table&,
                    std::uint8_t* out, std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, out += 2) {
    out[0] = colour[x];
    out[1] = alpha[x];
  }
}

void PackGreyAlpha16(const std::uint8_t* colour, const std::uint8_t* alpha, const Table&,
                     std::uint8_t* out, std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, out += 4) {
    out[0] = colour[x];
    out[1] = 0;
    out[2] = alpha[x];
    out[3] = 0;
  }
}

// The common case: an identity table changes no sample.
void PackRgba8Plain(const std::uint8_t* colour, const std::uint8_t* alpha, const Table&,
                    std::uint8_t* out, std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, colour += 3, out += 4) {
    out[0] = colour[2];
    out[1] = colour[1];
    out[2] = colour[0];
    out[3] = alpha[x];
  }
}

// The table applies to the colour samples only; alpha is copied unchanged.
void PackRgba8(const std::uint8_t* colour, const std::uint8_t* alpha, const Table& t,
               std::uint8_t* out, std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, colour += 3, out += 4) {
    out[0] = t[colour[2]];
    out[1] = t[colour[1]];
    out[2] = t[colour[0]];
    out[3] = alpha[x];
  }
}

void PackRgba16(const std::uint8_t* colour, const std::uint8_t* alpha, const Table& t,
                std::uint8_t* out, std::size_t width, std::size_t) {
  for (std::size_t x = 0; x < width; ++x, colour += 3, out += 8) {
    out[0] = t[colour[2]];
    out[1] = 0;
    out[2] = t[colour[1]];
    out[3] = 0;
    out[4] = t[colour[0]];
    out[5] = 0;
    out[6] = alpha[x];
    out[7] = 0;
  }
}

// Colour type 6 at depth 8 under an identity table and the filter set {Sub}, as every picture
// of an extraction is written: packs and Sub-filters a row in one pass. The bytes are exactly
// those that PackRgba8Plain and RowFilter give for that case.
void PackSubRgba8(const std::uint8_t* __restrict colour, const std::uint8_t* __restrict alpha,
                  std::uint8_t* __restrict out, std::size_t width) {
  // Zeros stand for the missing neighbour of the first pixel. The unfiltered values are kept here
  // because `out` already holds differences.
  std::uint8_t left[4] = {0, 0, 0, 0};
  for (std::size_t x = 0; x < width; ++x, colour += 3, out += 4) {
    const std::uint8_t pixel[4] = {colour[2], colour[1], colour[0], alpha[x]};
    for (int k = 0; k < 4; ++k) {
      out[k] = static_cast<std::uint8_t>(pixel[k] - left[k]);
      left[k] = pixel[k];
    }
  }
}

bool IsIdentity(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

// The table is tested once per image here, so the row loop pays nothing for it. Grey below 16 bits
// and palette rows are already in PNG form and are only copied.
PackRowFn SelectPackRow(std::uint8_t colorType, std::uint8_t bitDepth, const Table& table) {
  const bool wide = bitDepth == 16;
  if (colorType == kColorRgba && !wide && IsIdentity(table)) return PackRgba8Plain;
  switch (colorType) {
    case kColorGrey:
      return wide ? PackGrey16 : PackCopy;
    case kColorRgb:
      return wide ? PackRgb16 : PackRgb8;
    case kColorGreyAlpha:
      return wide ? PackGreyAlpha16 : PackGreyAlpha8;
    case kColorRgba:
      return wide ? PackRgba16 : PackRgba8;
    default:  // kColorPalette
      return PackCopy;
  }
}

// Sub-filters a row of blue, green, red, alpha pixels into PNG's red, green, blue, alpha order:
// the bytes PackSubRgba8 gives for the same pixels stored apart.
void PackSubBgra8(const std::uint8_t* __restrict bgra, std::uint8_t* __restrict out,
                  std::size_t width) {
  std::uint8_t left[4] = {0, 0, 0, 0};
  for (std::size_t x = 0; x < width; ++x, bgra += 4, out += 4) {
    const std::uint8_t pixel[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
    for (int k = 0; k < 4; ++k) {
      out[k] = static_cast<std::uint8_t>(pixel[k] - left[k]);
      left[k] = pixel[k];
    }
  }
}

// zlib sets `msg` for some errors only; zError has a general text for each code.
std::string ZlibReason(int code, const z_stream& stream) {
  if (stream.msg != nullptr) return stream.msg;
  return zError(code);
}

}  // namespace

// ---- Compression into IDAT frames ----

// One zlib deflate stream whose output area is always a tail of a buffer of `limit` bytes; a
// full buffer goes out as one IDAT frame.
class IdatDeflater {
 public:
  IdatDeflater(int level, std::int32_t limit, ChunkName name, platform::OutputStream& out)
      : out_(out),
        name_(name),
        size_(static_cast<std::size_t>(limit)),
        buffer_(platform::ByteBuffer::ForOverwrite(size_)) {
    // Must come before deflateInit2, which already allocates through these hooks.
    platform::UseZlibMemoryCache(stream_);
    const int result = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (result == Z_MEM_ERROR) throw platform::EOutOfMemory();
    if (result != Z_OK) {
      // zlib reports a bad level only as a general stream error, so the level is named here.
      const std::string reason =
          (level < 0 || level > 9)
              ? "the compression level " + std::to_string(level) + " is outside 0 to 9"
              : ZlibReason(result, stream_);
      throw platform::ECompressionError(platform::FormatText(kCompressionFailedMessage, {reason}));
    }
    ResetOutput();
  }
  ~IdatDeflater() { deflateEnd(&stream_); }
  IdatDeflater(const IdatDeflater&) = delete;
  IdatDeflater& operator=(const IdatDeflater&) = delete;

  // Hands `bytes` to the compressor without flushing.
  void DeflateBytes(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto take = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT_MAX));
      stream_.next_in = const_cast<Bytef*>(bytes.data());
      stream_.avail_in = take;
      // deflate stops with input left only when the output area is full. Emptying that area at
      // once gives each call room to progress; a call without any would return Z_BUF_ERROR, which
      // Check throws.
      while (stream_.avail_in > 0) {
        Check(deflate(&stream_, Z_NO_FLUSH));
        if (stream_.avail_out == 0) EmitFullBuffer();
      }
      bytes = bytes.subspan(take);
    }
  }

  // Ends the zlib stream and emits what is left.
  void FinishDeflate() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    // Z_OK means that zlib has more to write than fitted, so the loop empties the buffer and asks
    // again until the stream's end.
    for (;;) {
      const int result = deflate(&stream_, Z_FINISH);
      if (result == Z_STREAM_END) break;
      Check(result);
      if (stream_.avail_out == 0) EmitFullBuffer();
    }
    // The last frame carries only the bytes used. With a limit of 8192, a stream of 20000 bytes
    // goes out as frames of 8192, 8192 and 3616.
    const std::size_t used = size_ - stream_.avail_out;
    if (used > 0) WriteChunkFrame(out_, name_, {buffer_.data(), used});
  }

 private:
  void Check(int result) {
    if (result == Z_OK) return;
    throw platform::ECompressionError(
        platform::FormatText(kCompressionFailedMessage, {ZlibReason(result, stream_)}));
  }
  void EmitFullBuffer() {
    WriteChunkFrame(out_, name_, {buffer_.data(), size_});
    ResetOutput();
  }
  void ResetOutput() {
    stream_.next_out = buffer_.data();
    stream_.avail_out = static_cast<uInt>(size_);
  }

  platform::OutputStream& out_;
  ChunkName name_;
  // Declared before `buffer_`, whose initialiser reads it.
  std::size_t size_;
  platform::ByteBuffer buffer_;  // written by zlib before it is read
  z_stream stream_{};
};

BgraRowEncoder::BgraRowEncoder(std::int32_t width, std::uint8_t deflateLevel,
                               std::int32_t idatChunkLimit, ChunkName name,
                               platform::OutputStream& stream)
    : width_(static_cast<std::size_t>(width)),
      row_(4 * width_ + 1),
      deflater_(std::make_unique<IdatDeflater>(deflateLevel, idatChunkLimit, name, stream)) {
  // The filter type stays in place for every row, since packing starts at byte 1. A row of 100
  // pixels takes 401 bytes.
  row_[0] = 1;  // Sub
}

// Defined where IdatDeflater is complete, as the unique_ptr needs in order to delete it.
BgraRowEncoder::~BgraRowEncoder() = default;

// Reads 4 x width bytes whatever the span's size, so the caller must pass a full row. Each row is
// filtered on its own, with no look at the one before.
void BgraRowEncoder::WriteRow(std::span<const std::uint8_t> bgra) {
  PackSubBgra8(bgra.data(), row_.data() + 1, width_);
  deflater_->DeflateBytes(row_);
}

// Call once, after the last row; zlib refuses input once the stream has ended, and Check turns
// that into an exception.
void BgraRowEncoder::Finish() {
  deflater_->FinishDeflate();
}

void EncodeImageData(const ImageDataSource& image, platform::OutputStream& stream) {
  const HeaderRecord& fields = image.header;
  // The header must hold a colour type and bit depth that have a layout, as the result is
  // dereferenced directly.
  const PixelLayout layout = *FindPixelLayout(fields.colorType, fields.bitDepth);
  const auto width = static_cast<std::int32_t>(fields.width);
  const auto height = static_cast<std::int32_t>(fields.height);
  const auto rowLength = static_cast<std::int32_t>(RowLengthFor(layout, width));

  IdatDeflater deflater(image.deflateLevel, image.idatChunkLimit, image.chunkName, stream);
  // Colour rows are stored bottom-up, alpha rows top-down.
  const auto stride = static_cast<std::size_t>(image.rowStride);
  // Starts just past the last stored row, which is the picture's top one, and steps back before
  // each read. With 3 rows of stride 12 the offsets read are 24, 12 and 0.
  const std::uint8_t* colour = image.pixelStore.data() + stride * static_cast<std::size_t>(height);
  const std::uint8_t* alpha = image.alphaStore.empty() ? nullptr : image.alphaStore.data();
  const auto packedWidth = static_cast<std::size_t>(width);
  const auto packedLength = static_cast<std::size_t>(rowLength);

  // Sub needs no prior row and an identity table changes nothing, so one buffer and one pass are
  // enough. Any other setting takes the general path below.
  if (fields.colorType == kColorRgba && fields.bitDepth == 8 &&
      (image.rowFilters & kAllFilters) == kFilterSub && IsIdentity(image.encodeTable)) {
    platform::ByteBuffer row(packedLength + 1);
    row[0] = 1;  // Sub
    for (std::int32_t y = 0; y < height; ++y, alpha += packedWidth) {
      colour -= stride;
      PackSubRgba8(colour, alpha, row.data() + 1, packedWidth);
      deflater.DeflateBytes(row);
    }
    deflater.FinishDeflate();
    return;
  }

  RowFilter filter(image.rowFilters, rowLength, layout.pixelStride);
  const PackRowFn pack = SelectPackRow(fields.colorType, fields.bitDepth, image.encodeTable);
  for (std::int32_t y = 0; y < height; ++y) {
    colour -= stride;
    pack(colour, alpha, image.encodeTable, filter.Raw().data(), packedWidth, packedLength);
    // Colour types without an alpha store leave this pointer null, and it must not be advanced.
    if (alpha) alpha += packedWidth;
    deflater.DeflateBytes(filter.Filtered(filter.Choose()));
  }
  deflater.FinishDeflate();
}

}  // namespace kelvane::png
