// The picture that stands for a container: which one is chosen, what it costs, and how it is
// fitted into a square.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
