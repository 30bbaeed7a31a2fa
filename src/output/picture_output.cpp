#include "output/picture_output.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "png/bgra_png.h"
#include "png/png_object.h"

namespace kelvane::output {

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
                          platform::OutputStream& stream, std::uint8_t deflateLevel) {
  const auto image = PixelBlockToImage(block, width);
  if (!image) return false;
  image->DeflateLevel = deflateLevel;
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

namespace {

// Sets in `encoded` what a pixel block of `width` that inflated to `inflated` bytes, taking
// `consumed` bytes of its data, gives: its outcome (Written when it holds rows to write), and
// its height.
void SetBlockOutcome(EncodedPicture& encoded, std::uint8_t width, std::int64_t inflated,
                     std::int64_t consumed) {
  encoded.inflated = inflated;
  encoded.consumed = consumed;
  encoded.outcome = PictureOutcome::NoFile;
  if (inflated <= 1) return;
  const std::int64_t rows = width > 0 ? inflated / 4 / width : 0;
  encoded.outcome = rows > 0 ? PictureOutcome::Written : PictureOutcome::NoRows;
  if (rows > 0) encoded.height = rows;
}

// Inflates the rest of a stream into `scratch` over and over, keeping nothing: its length.
void CountRest(Inflater& inflater, std::span<std::uint8_t> scratch) {
  while (!inflater.Ended()) inflater.Fill(scratch);
}

// Writes the PNG file of a pixel block of `height` rows, inflated again a piece at a time, into
// `stream`.
void StreamBlockAsPng(const Picture& picture, std::int64_t height, std::stop_token stop,
                      platform::OutputStream& stream, platform::Sha256* pixels) {
  Inflater inflater(picture.data, {.stop = std::move(stop)});
  png::BgraPngWriter writer(picture.width, static_cast<std::int32_t>(height), stream);
  const std::size_t rowBytes = 4 * std::size_t{picture.width};
  const std::size_t rowsAPiece = std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes);
  platform::ByteBuffer piece = platform::ByteBuffer::ForOverwrite(rowsAPiece * rowBytes);
  for (std::int64_t done = 0; done < height;) {
    const auto rows = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(rowsAPiece), height - done));
    std::size_t filled = 0;
    while (filled < rows * rowBytes) {
      // The count before found these rows: the stream cannot end before them.
      if (inflater.Ended()) throw EDecompressionError(std::string(kStreamEndsEarly));
      filled += inflater.Fill({piece.data() + filled, rows * rowBytes - filled});
    }
    for (std::size_t r = 0; r < rows; ++r) writer.WriteRow({piece.data() + r * rowBytes, rowBytes});
    if (pixels != nullptr) DigestAsRgba({piece.data(), rows * rowBytes}, *pixels);
    done += static_cast<std::int64_t>(rows);
  }
  writer.Finish();
}

// Makes the PNG file of a pixel block into the stream that `open` gives once the block is known
// to hold rows. A block up to kWholeBlockLimit bytes is inflated whole (the block grows as
// InflateBlock grows it) and made into an image, which is written after the block is let go; a
// larger one is counted, and then written by StreamBlockAsPng.
// With `pixels`, the block's whole rows are added to it as RGBA.
EncodedPicture MakeBlockPng(const Picture& picture, const InflateLimits& limits,
                            const std::function<platform::OutputStream&()>& open,
                            platform::Sha256* pixels = nullptr) {
  EncodedPicture encoded;
  const auto image = [&]() -> std::unique_ptr<png::TPNGObject> {
    const HeldInflation inflated = InflateHolding(picture.data, kWholeBlockLimit, limits);
    SetBlockOutcome(encoded, picture.width, inflated.produced, inflated.consumed);
    if (encoded.outcome != PictureOutcome::Written || !inflated.block) return nullptr;
    if (pixels != nullptr) {
      const std::size_t rowBytes = 4 * std::size_t{picture.width};
      DigestAsRgba({inflated.block->data(), static_cast<std::size_t>(*encoded.height) * rowBytes},
                   *pixels);
    }
    return PixelBlockToImage(*inflated.block, picture.width);
  }();  // the inflated block is released here, before the PNG file is written
  if (encoded.outcome != PictureOutcome::Written) return encoded;
  platform::OutputStream& stream = open();
  if (image) {
    image->WriteToStream(stream);
  } else {
    StreamBlockAsPng(picture, *encoded.height, limits.stop, stream, pixels);
  }
  return encoded;
}

// Counts what is written into it.
class CountingStream final : public platform::OutputStream {
 public:
  void Write(std::span<const std::uint8_t> bytes) override { size_ += bytes.size(); }
  std::uint64_t Size() const { return size_; }

 private:
  std::uint64_t size_ = 0;
};

}  // namespace

std::optional<PictureSize> StoredPngSize(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (data.size() < 24 || !std::equal(std::begin(kStart), std::end(kStart), data.begin(),
                                      [](std::uint8_t a, std::uint8_t b) { return a == b; })) {
    return std::nullopt;
  }
  const auto at = [&](std::size_t i) {
    return std::uint32_t{data[i]} << 24 | std::uint32_t{data[i + 1]} << 16 |
           std::uint32_t{data[i + 2]} << 8 | data[i + 3];
  };
  return PictureSize{at(16), at(20)};
}

std::optional<std::int64_t> StoredPngHeight(std::span<const std::uint8_t> data) {
  const std::optional<PictureSize> size = StoredPngSize(data);
  if (!size) return std::nullopt;
  return size->height;
}

EncodedPicture EncodePicture(platform::PictureFolder& folder, std::string_view fileName,
                             const Picture& picture, const platform::WriteLimits& limits,
                             const platform::ByteBudget* inflated) {
  if (picture.kind != Kind::PixelBlock) {
    EncodedPicture encoded;
    if (picture.kind == Kind::StoredPng) encoded.height = StoredPngHeight(picture.data);
    encoded.file = folder.CreatePending(fileName, limits);
    encoded.file->Write(picture.data);
    encoded.file->Finish();
    encoded.fileDigest = encoded.file->Digest();
    encoded.outcome = PictureOutcome::Written;
    return encoded;
  }
  std::unique_ptr<platform::PendingFile> file;
  std::optional<platform::Sha256> pixels;
  if (limits.digest) pixels.emplace();
  EncodedPicture encoded = MakeBlockPng(
      picture, {.stop = limits.stop, .budget = inflated},
      [&]() -> platform::OutputStream& {
        file = folder.CreatePending(fileName, limits);
        return *file;
      },
      pixels ? &*pixels : nullptr);
  if (file) {
    file->Finish();
    encoded.fileDigest = file->Digest();
    if (pixels) encoded.pixelsDigest = platform::HexText(pixels->Finish());
    encoded.file = std::move(file);
  }
  return encoded;
}

PictureBytes EncodePictureInMemory(const Picture& picture, const platform::WriteLimits& limits,
                                   const platform::ByteBudget* inflated) {
  static constexpr std::string_view kName = "picture";
  platform::MemoryFolder folder(std::string{kName});
  PictureBytes result{EncodePicture(folder, kName, picture, limits, inflated), {}};
  if (result.made.file) {
    result.made.file->Commit();
    result.made.file.reset();
    result.bytes = folder.Files().at(std::string{kName});
  }
  return result;
}

void SwapBlueAndRed(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

void DigestAsRgba(std::span<const std::uint8_t> bgra, platform::Sha256& digest) {
  std::array<std::uint8_t, std::size_t{64} << 10> swapped;
  while (bgra.size() >= 4) {
    const std::size_t size = std::min(swapped.size(), bgra.size() / 4 * 4);
    std::copy_n(bgra.begin(), size, swapped.begin());
    SwapBlueAndRed({swapped.data(), size});
    digest.Update({swapped.data(), size});
    bgra = bgra.subspan(size);
  }
}

EncodedPicture InspectPicture(const Picture& picture, std::stop_token stop,
                              const platform::ByteBudget* inflated) {
  EncodedPicture encoded;
  encoded.outcome = PictureOutcome::Written;
  if (picture.kind != Kind::PixelBlock) {
    if (picture.kind == Kind::StoredPng) encoded.height = StoredPngHeight(picture.data);
    return encoded;
  }
  Inflater inflater(picture.data, {.stop = std::move(stop), .budget = inflated});
  platform::ByteBuffer scratch = platform::ByteBuffer::ForOverwrite(std::size_t{256} << 10);
  CountRest(inflater, {scratch.data(), scratch.size()});
  SetBlockOutcome(encoded, picture.width, inflater.Produced(), inflater.Consumed());
  return encoded;
}

std::uint64_t PngFileSize(const Picture& picture, std::stop_token stop) {
  CountingStream counted;
  WritePictureFile(picture, counted, std::move(stop));
  return counted.Size();
}

EncodedPicture WritePictureFile(const Picture& picture, platform::OutputStream& stream,
                                std::stop_token stop, const platform::ByteBudget* inflated) {
  if (picture.kind != Kind::PixelBlock) {
    EncodedPicture encoded = InspectPicture(picture);
    stream.Write(picture.data);
    return encoded;
  }
  return MakeBlockPng(picture, {.stop = std::move(stop), .budget = inflated},
                      [&]() -> platform::OutputStream& { return stream; });
}

namespace {

// Whether SavePicture takes a picture of this name for a compressed pixel block: its last three
// characters are "apf", in lower case.
bool IsCompressedName(std::string_view name) {
  return name.ends_with("apf");
}

// The PNG name of a compressed picture: `name` less its last five characters, then ".png".
std::string PngNameFor(std::string_view name) {
  return platform::DropLastCharacters(name, 5) + ".png";
}

}  // namespace

PictureOutcome SavePicture(platform::PictureFolder& folder, std::string_view name,
                           std::span<const std::uint8_t> picture, std::uint8_t width,
                           const platform::WriteLimits& limits) {
  const bool compressed = IsCompressedName(name);
  const Kind kind = compressed               ? Kind::PixelBlock
                    : name.ends_with(".png") ? Kind::StoredPng
                                             : Kind::Unknown;
  const std::string fileName = compressed ? PngNameFor(name) : std::string(name);
  EncodedPicture encoded = EncodePicture(folder, fileName, {kind, picture, width}, limits);
  if (encoded.file) encoded.file->Commit();
  return encoded.outcome;
}

}  // namespace kelvane::output
