#include "png/bgra_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "platform/exceptions.h"
#include "png/chunk_frame.h"
#include "png/errors.h"
#include "png/png_object.h"

namespace kelvane::png {

BgraPngWriter::BgraPngWriter(std::int32_t width, std::int32_t height,
                             platform::OutputStream& stream)
    : stream_(stream) {
  if (width < 1 || height < 1) throw EPNGInvalidSize(kEmptySizeMessage, width, height);
  std::array<std::uint8_t, 13> header{};
  const auto w = BigEndian(static_cast<std::uint32_t>(width));
  const auto h = BigEndian(static_cast<std::uint32_t>(height));
  std::copy(w.begin(), w.end(), header.begin());
  std::copy(h.begin(), h.end(), header.begin() + 4);
  header[8] = 8;  // bit depth
  header[9] = kColorRgba;
  // Compression, filter and interlace methods: 0.
  stream_.Write(kPngSignature);
  WriteChunkFrame(stream_, TChunkIHDR::kName, header);
  rows_.emplace(width, kDefaultDeflateLevel, kMinIdatChunkLimit, TChunkIDAT::kName, stream_);
}

void BgraPngWriter::WriteRow(std::span<const std::uint8_t> bgra) {
  rows_->WriteRow(bgra);
}

void BgraPngWriter::Finish() {
  rows_->Finish();
  WriteChunkFrame(stream_, TChunkIEND::kName, {});
}

struct BgraPngSizeBound::Deflater {
  Deflater() {
    if (deflateInit2(&z, kDefaultDeflateLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw platform::EOutOfMemory();
    }
  }
  ~Deflater() { deflateEnd(&z); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  mutable z_stream z{};
};

BgraPngSizeBound::BgraPngSizeBound() : deflater_(std::make_unique<Deflater>()) {}

BgraPngSizeBound::~BgraPngSizeBound() = default;

std::uint64_t BgraPngSizeBound::Of(std::int32_t width, std::int64_t height) const {
  // The filtered rows: a filter-type byte and 4 bytes a pixel each. zlib counts in uLong, which
  // may have 32 bits: larger sizes are bounded a piece at a time.
  std::uint64_t rows =
      static_cast<std::uint64_t>(height) * (1 + 4 * static_cast<std::uint64_t>(width));
  std::uint64_t data = 0;
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
  do {
    const std::uint64_t piece = std::min(rows, kPiece);
    data += deflateBound(&deflater_->z, static_cast<uLong>(piece));
    rows -= piece;
  } while (rows > 0);
  const std::uint64_t frames = data / static_cast<std::uint64_t>(kMinIdatChunkLimit) + 1;
  // The signature, the header chunk, the end chunk, and 12 bytes of frame for each IDAT chunk.
  return kPngSignature.size() + (12 + 13) + 12 + data + 12 * frames;
}

}  // namespace kelvane::png
