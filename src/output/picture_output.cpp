#include "output/picture_output.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "platform/zlib_memory.h"
#include "png/png_object.h"

namespace kelvane::output {
namespace {

// Why zlib stopped, in words.
std::string ZlibReason(int result, const z_stream& stream) {
  if (result == Z_NEED_DICT) return std::string(kStreamNeedsDictionary);
  const char* said = stream.msg != nullptr ? stream.msg : zError(result);
  return platform::FormatText(kStreamDamaged, {said});
}

// One inflate stream, ended on every path.
class InflateStream {
 public:
  InflateStream() {
    platform::UseZlibMemoryCache(stream_);
    const int result = inflateInit(&stream_);
    if (result == Z_MEM_ERROR) throw platform::EOutOfMemory();
    if (result != Z_OK) throw EDecompressionError(ZlibReason(result, stream_));
  }
  ~InflateStream() { inflateEnd(&stream_); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  z_stream* operator->() { return &stream_; }
  z_stream* get() { return &stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

platform::ByteBuffer InflateBlock(std::span<const std::uint8_t> input, std::int32_t estimate,
                                  const InflateLimits& limits, std::int64_t* consumed) {
  const std::int64_t limit = limits.limit;
  platform::LargeBlockGate::Pass* pass = limits.pass;
  const auto increment = (static_cast<std::int64_t>(input.size()) + 255) & ~std::int64_t{255};
  const std::int64_t initial = estimate != 0 ? estimate : increment;
  if (initial < 0 || initial > limit) throw EDecompressionError(std::string(kNoSizeForBlock));
  if (pass != nullptr) pass->BeforeGrowth(static_cast<std::size_t>(initial), limits.stop);
  // zlib writes every byte of the block before anything reads it, and the block ends at the
  // last byte written: no byte of it needs clearing first.
  platform::ByteBuffer block =
      platform::ByteBuffer::ForOverwrite(static_cast<std::size_t>(initial));

  InflateStream z;
  z->next_in = const_cast<Bytef*>(input.data());
  z->avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
  z->next_out = block.data();
  z->avail_out = static_cast<uInt>(block.size());
  for (;;) {
    const int result = inflate(z.get(), Z_NO_FLUSH);
    if (limits.budget != nullptr) limits.budget->CheckFits(z->total_out);
    if (result == Z_STREAM_END) break;
    if (result == Z_MEM_ERROR) throw platform::EOutOfMemory();
    if (result != Z_OK && result != Z_BUF_ERROR) {
      throw EDecompressionError(ZlibReason(result, *z.get()));
    }
    if (z->avail_out == 0) {
      if (limits.stop.stop_requested()) throw platform::ECancelled();
      // Full before the end of the stream: grow by the increment, never past the limit.
      const auto produced = static_cast<std::int64_t>(block.size());
      const std::int64_t grown = std::min(produced + increment, limit);
      if (grown <= produced) {
        throw EDecompressionError(platform::FormatText(kStreamTooLong, {std::to_string(limit)}));
      }
      if (pass != nullptr) pass->BeforeGrowth(static_cast<std::size_t>(grown), limits.stop);
      block.ResizeForOverwrite(static_cast<std::size_t>(grown));
      z->next_out = block.data() + produced;
      z->avail_out = static_cast<uInt>(grown - produced);
      continue;
    }
    // Room for output, yet no end of stream: the input ran out (or zlib could not move on).
    if (z->avail_in == 0 || result == Z_BUF_ERROR) {
      throw EDecompressionError(std::string(kStreamEndsEarly));
    }
  }
  block.Resize(static_cast<std::size_t>(z->total_out));
  block.ShrinkToFit();
  if (consumed != nullptr) *consumed = static_cast<std::int64_t>(z->total_in);
  return block;
}

namespace {

// The image of a pixel block (see WritePixelBlockAsPng); null when it holds no whole row.
std::unique_ptr<png::TPNGObject> PixelBlockToImage(std::span<const std::uint8_t> block,
                                                   std::int32_t width) {
  if (width <= 0) return nullptr;
  const auto w = static_cast<std::size_t>(width);
  const std::size_t height = block.size() / 4 / w;
  if (height == 0) return nullptr;
  auto image = png::TPNGObject::CreateEmptyImage(png::kColorRgba, 8, width,
                                                 static_cast<std::int32_t>(height));
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* pixel = block.data() + 4 * w * y;
    std::uint8_t* colour = image->PixelRow(static_cast<std::int32_t>(y)).data();
    std::uint8_t* alpha = image->AlphaRow(static_cast<std::int32_t>(y)).data();
    for (std::size_t x = 0; x < w; ++x, pixel += 4, colour += 3) {
      colour[0] = pixel[0];  // blue
      colour[1] = pixel[1];  // green
      colour[2] = pixel[2];  // red
      alpha[x] = pixel[3];
    }
  }
  return image;
}

}  // namespace

bool WritePixelBlockAsPng(std::span<const std::uint8_t> block, std::int32_t width,
                          platform::OutputStream& stream) {
  const auto image = PixelBlockToImage(block, width);
  if (!image) return false;
  image->WriteToStream(stream);
  return true;
}

bool SavePixelsAsPng(std::span<const std::uint8_t> block, std::int32_t width,
                     const std::filesystem::path& name) {
  const auto image = PixelBlockToImage(block, width);
  if (!image) return false;
  image->SaveToPath(name);
  return true;
}

bool IsCompressedName(std::string_view name) {
  return name.ends_with("apf");
}

std::string PngNameFor(std::string_view name) {
  return platform::DropLastCharacters(name, 5) + ".png";
}

namespace {

// Inflates a pixel block, and says in `encoded` what it gives: its outcome (Written when it
// holds rows to write), the bytes its stream took and gave, and its height.
platform::ByteBuffer InflatePixelBlock(const Picture& picture, const InflateLimits& limits,
                                       EncodedPicture& encoded) {
  platform::ByteBuffer block =
      InflateBlock(picture.data, kInflateEstimate, limits, &encoded.consumed);
  encoded.inflated = static_cast<std::int64_t>(block.size());
  encoded.outcome = PictureOutcome::NoFile;
  if (block.size() <= 1) return block;
  const std::int64_t rows = picture.width > 0 ? encoded.inflated / 4 / picture.width : 0;
  encoded.outcome = rows > 0 ? PictureOutcome::Written : PictureOutcome::NoRows;
  if (rows > 0) encoded.height = rows;
  return block;
}

}  // namespace

std::optional<std::int64_t> StoredPngHeight(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (data.size() < 24 || !std::equal(std::begin(kStart), std::end(kStart), data.begin(),
                                      [](std::uint8_t a, std::uint8_t b) { return a == b; })) {
    return std::nullopt;
  }
  return std::int64_t{data[20]} << 24 | std::int64_t{data[21]} << 16 | std::int64_t{data[22]} << 8 |
         data[23];
}

EncodedPicture EncodePicture(platform::PictureFolder& folder, std::string_view fileName,
                             const Picture& picture, const platform::WriteLimits& limits,
                             platform::LargeBlockGate* largeBlocks,
                             const platform::ByteBudget* inflated) {
  EncodedPicture encoded;
  if (picture.kind != PictureKind::PixelBlock) {
    if (picture.kind == PictureKind::StoredPng) encoded.height = StoredPngHeight(picture.data);
    encoded.file = folder.CreatePending(fileName, limits);
    encoded.file->Write(picture.data);
    encoded.file->Finish();
    encoded.outcome = PictureOutcome::Written;
    return encoded;
  }
  // Held until the file is written: the image takes as much memory as the block did.
  platform::LargeBlockGate::Pass pass(largeBlocks);
  const auto image = [&]() -> std::unique_ptr<png::TPNGObject> {
    const platform::ByteBuffer block = InflatePixelBlock(
        picture, {.stop = limits.stop, .pass = &pass, .budget = inflated}, encoded);
    if (encoded.outcome != PictureOutcome::Written) return nullptr;
    return PixelBlockToImage(block, picture.width);
  }();  // the inflated block is released here, before the PNG file is written
  if (!image) return encoded;
  encoded.file = folder.CreatePending(fileName, limits);
  image->WriteToStream(*encoded.file);
  encoded.file->Finish();
  return encoded;
}

EncodedPicture InspectPicture(const Picture& picture, std::stop_token stop,
                              platform::LargeBlockGate* largeBlocks,
                              const platform::ByteBudget* inflated) {
  EncodedPicture encoded;
  encoded.outcome = PictureOutcome::Written;
  if (picture.kind != PictureKind::PixelBlock) {
    if (picture.kind == PictureKind::StoredPng) encoded.height = StoredPngHeight(picture.data);
    return encoded;
  }
  platform::LargeBlockGate::Pass pass(largeBlocks);
  InflatePixelBlock(picture, {.stop = std::move(stop), .pass = &pass, .budget = inflated}, encoded);
  return encoded;
}

PictureOutcome SavePicture(platform::PictureFolder& folder, std::string_view name,
                           std::span<const std::uint8_t> picture, std::uint8_t width,
                           const platform::WriteLimits& limits) {
  const bool compressed = IsCompressedName(name);
  const PictureKind kind = compressed               ? PictureKind::PixelBlock
                           : name.ends_with(".png") ? PictureKind::StoredPng
                                                    : PictureKind::Unknown;
  const std::string fileName = compressed ? PngNameFor(name) : std::string(name);
  EncodedPicture encoded = EncodePicture(folder, fileName, {kind, picture, width}, limits);
  if (encoded.file) encoded.file->Commit();
  return encoded.outcome;
}

}  // namespace kelvane::output
