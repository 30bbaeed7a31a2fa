// The picture that stands for a container: which one is chosen, what it costs, and how it is
// fitted into a square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "preview/largest_picture.h"
#include "support/container_builder.h"
#include "support/files.h"

namespace kelvane {
namespace {

using samples::PictureStyle;
using samples::PixelBlock;
using samples::SamplePicture;

std::vector<std::uint8_t> Rgba(const PixelBlock& block) {
  std::vector<std::uint8_t> rgba = block.bgra;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

PixelBlock Picture(int width, int height, std::uint32_t seed) {
  return samples::MakePicture(PictureStyle::Icon, width, height, seed);
}

// The preview of a container of `pictures`, written to a file and read as the thumbnailer reads.
pack::RgbaImage PreviewOf(const std::vector<SamplePicture>& pictures,
                          std::uint64_t budget = preview::kInflateBudget) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "c.raw";
  testing::WriteFileBytes(path, samples::BuildContainer(pictures).bytes);
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  return preview::LargestPicture(*file, budget);
}

TEST(Preview, TheWidestPictureThatDecodesWithItsOwnPixels) {
  const PixelBlock png48 = Picture(48, 48, 1);
  const PixelBlock block48 = Picture(48, 60, 2);  // of the same width, more data
  SamplePicture broken64 = samples::CompressedPicture(Picture(64, 64, 4));
  broken64.data.resize(broken64.data.size() / 2);  // the stream ends early
  struct Case {
    const char* what;
    std::vector<SamplePicture> pictures;
    const PixelBlock* shown;
  };
  const std::vector<Case> cases = {
      {"a stored PNG file wider than the pixel blocks",
       {samples::CompressedPicture(Picture(16, 16, 5)), samples::StoredPngPicture(png48),
        samples::UnknownPicture(std::vector<std::uint8_t>(40, 7), 200)},
       &png48},
      {"of one width, the one with more data",
       {samples::StoredPngPicture(png48), samples::CompressedPicture(block48, 0)},
       &block48},
      {"a damaged widest picture gives way to the next",
       {broken64, samples::StoredPngPicture(png48)},
       &png48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pack::RgbaImage image = PreviewOf(c.pictures);
    EXPECT_EQ(image.width, static_cast<std::uint32_t>(c.shown->width));
    EXPECT_EQ(image.height, static_cast<std::uint32_t>(c.shown->height));
    EXPECT_EQ(image.pixels, Rgba(*c.shown));
  }
}

// A directory of thousands of records has their widths and kinds read as one piece.
TEST(Preview, ManyRecordsAreReadAsOnePiece) {
  const PixelBlock icon = Picture(24, 24, 9);
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "many.raw",
                          samples::RepeatedPicture(samples::CompressedPicture(icon), 5000).bytes);
  std::optional<platform::InputFile> file = platform::InputFile::Open(dir / "many.raw");
  const pack::RgbaImage image = preview::LargestPicture(*file);
  EXPECT_EQ(image.width, 24u);
  EXPECT_EQ(image.pixels, Rgba(icon));
}

TEST(Preview, NoPictureToShowIsAnError) {
  SamplePicture broken = samples::CompressedPicture(Picture(32, 32, 6));
  broken.data[2] ^= 0xFF;
  const std::vector<std::vector<SamplePicture>> containers = {
      {samples::UnknownPicture(std::vector<std::uint8_t>(40, 7), 32)},
      {broken},
  };
  for (const auto& pictures : containers) {
    EXPECT_THROW(PreviewOf(pictures), platform::Exception);
  }
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "none.raw", std::vector<std::uint8_t>(5000, 'a'));
  std::optional<platform::InputFile> file = platform::InputFile::Open(dir / "none.raw");
  EXPECT_THROW(preview::LargestPicture(*file), platform::Exception);
}

// Bytes handed over as a shell's stream hands them: a few at a time, and failing from `failAt` on.
class Stream final : public ByteSource {
 public:
  explicit Stream(std::vector<std::uint8_t> bytes, std::uint64_t failAt = UINT64_MAX)
      : bytes_(std::move(bytes)), failAt_(failAt) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> into,
                                    std::string& reason) override {
    if (offset >= failAt_) {
      reason = "the network went away";
      return std::nullopt;
    }
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(
        {into.size(), bytes_.size() - static_cast<std::size_t>(offset), 1000});
    std::memcpy(into.data(), bytes_.data() + offset, n);
    furthest = std::max<std::uint64_t>(furthest, offset + n);
    return n;
  }
  std::uint64_t furthest = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t failAt_;
};

// A stream gives the thumbnail its file gives, read a little at a time; one that fails is
// NotFound with what it said.
TEST(Preview, AStreamGivesTheThumbnailOfItsFile) {
  const std::vector<std::uint8_t> bytes =
      samples::BuildContainer({samples::CompressedPicture(Picture(16, 16, 3)),
                               samples::StoredPngPicture(Picture(40, 30, 4))})
          .bytes;
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "c.raw", bytes);
  for (const std::uint32_t size : {32u, 96u}) {
    Stream stream(bytes);
    const Pixels fromStream = Thumbnail(stream, size);
    const Pixels fromFile = Thumbnail(dir / "c.raw", size);
    EXPECT_EQ(fromStream.width, size);
    EXPECT_EQ(fromStream.width, fromFile.width);
    EXPECT_EQ(fromStream.height, fromFile.height);
    EXPECT_EQ(fromStream.rgba, fromFile.rgba);
  }
  Stream failing(bytes, bytes.size() / 2);
  try {
    Thumbnail(failing, 32);
    ADD_FAILURE() << "a stream that fails gave a thumbnail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), Error::Code::NotFound);
    EXPECT_NE(std::string(e.what()).find("the network went away"), std::string::npos) << e.what();
  }
}

// A container is told by the marker within its first 64 KiB, with room for the header's fields
// before it, and no more is read to tell it.
TEST(Preview, AContainerIsToldByItsFirstBytes) {
  const auto withMarkerAt = [](std::size_t at, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 'x');
    std::memcpy(bytes.data() + at, "ICON_16BIT_V2", 13);
    return bytes;
  };
  const std::vector<std::uint8_t> photo = {'I', 'I', '*', 0, 8, 0, 0, 0, 'C', 'R', 0, 2};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool container;
  };
  const std::vector<Case> cases = {
      {"a container", samples::BuildContainer({samples::CompressedPicture(Picture(8, 8, 1))}).bytes,
       true},
      {"the marker at 12", withMarkerAt(12, 100), true},
      {"the marker at 11, too close to the start", withMarkerAt(11, 100), false},
      {"the marker at 64 KiB", withMarkerAt(65536, 200000), true},
      {"the marker past 64 KiB", withMarkerAt(65537, 200000), false},
      {"a camera raw photo's header", photo, false},
      {"an empty file", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream stream(c.bytes);
    EXPECT_EQ(IsContainerByContent(stream), c.container);
    EXPECT_LE(stream.furthest, std::uint64_t{65536 + 13});
  }
  Stream failing(withMarkerAt(12, 100), 0);
  EXPECT_THROW(IsContainerByContent(failing), Error);
}

// A picture that would inflate past the budget is given up as soon as it passes it, and the
// next one is shown; the budget is one for all the pictures tried.
TEST(Preview, PicturesTriedShareOneBudget) {
  const PixelBlock small = Picture(16, 16, 7);
  const std::vector<SamplePicture> pictures = {samples::ZerosPicture(std::uint64_t{8} << 20, 255),
                                               samples::CompressedPicture(small)};
  const pack::RgbaImage image = PreviewOf(pictures, std::uint64_t{1} << 20);
  EXPECT_EQ(image.pixels, Rgba(small));
  EXPECT_THROW(PreviewOf(pictures, 1000), platform::Exception);
}

TEST(Preview, FittingKeepsProportionsRepeatsPixelsAndAveragesByAlpha) {
  // Enlarged: each pixel becomes a square of equal pixels.
  const PixelBlock icon = Picture(16, 8, 8);
  pack::RgbaImage image{16, 8, Rgba(icon)};
  const pack::RgbaImage big = preview::FitInto(image, 128);
  ASSERT_EQ(big.width, 128u);
  ASSERT_EQ(big.height, 64u);
  for (std::uint32_t y = 0; y < big.height; ++y) {
    for (std::uint32_t x = 0; x < big.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(big.pixels[(y * 128 + x) * 4 + c], image.pixels[((y / 8) * 16 + x / 8) * 4 + c])
            << x << "," << y;
      }
    }
  }
  // Made smaller: a clear pixel lends no colour, and the alpha is the average.
  const pack::RgbaImage pair{2, 1, {200, 100, 50, 255, 0, 0, 255, 0}};
  const pack::RgbaImage one = preview::FitInto(pair, 1);
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{200, 100, 50, 128}));
  // A tall strip stays a strip.
  const pack::RgbaImage strip{10, 1000, std::vector<std::uint8_t>(40000, 9)};
  const pack::RgbaImage fitted = preview::FitInto(strip, 100);
  EXPECT_EQ(fitted.width, 1u);
  EXPECT_EQ(fitted.height, 100u);
  EXPECT_EQ(fitted.pixels, std::vector<std::uint8_t>(400, 9));
}

}  // namespace
}  // namespace kelvane
