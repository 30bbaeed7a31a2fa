// Every image we write must decode, with an independent reader, to exactly the samples that
// were stored: red, green and blue from stored bytes 2, 1 and 0, alpha from the alpha row,
// 16-bit samples as the stored value in the high byte and 0 in the low byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "png/png_object.h"
#include "support/png_check.h"

namespace kelvane::png {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Noise hardly compresses and so gives long streams; Gradient changes slowly from byte to byte,
// which gives the filters something to predict.
enum class Fill { Noise, Gradient };

// One image to write and read back. The defaults let a case name only its type, depth and size.
struct RoundTrip {
  unsigned colorType;
  unsigned bitDepth;
  int width;
  int height;
  std::uint8_t filters = kFilterSub;
  Fill fill = Fill::Noise;
  bool invertedTable = false;
};

// Names the case in failure output, since many cases share the same assertions.
std::string Describe(const RoundTrip& c) {
  return "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.bitDepth) + " " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + " filters " +
         std::to_string(c.filters) + (c.fill == Fill::Noise ? " noise" : " gradient") +
         (c.invertedTable ? " inverted table" : "");
}

// The same seed gives the same samples on each run, so a failing case can be repeated. For types
// without alpha the alpha row is empty and its loop does nothing.
void FillImage(TPNGObject& image, Fill fill, unsigned seed) {
  std::mt19937 random(seed);
  for (int y = 0; y < image.Height(); ++y) {
    auto row = image.PixelRow(y);
    auto alpha = image.AlphaRow(y);
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The cast keeps the low 8 bits. In the gradient, byte 5 of row 2 is (15 + 10) / 4 = 6.
      row[i] = static_cast<std::uint8_t>(fill == Fill::Noise ? random() : (i * 3 + y * 5) / 4);
    }
    for (std::size_t i = 0; i < alpha.size(); ++i) {
      alpha[i] = static_cast<std::uint8_t>(fill == Fill::Noise ? random() : 255 - i - y);
    }
  }
}

// Takes one case from creation through writing to decoding, then checks the samples and the chunk
// sizes of the same output.
void CheckRoundTrip(const RoundTrip& c, unsigned seed) {
  SCOPED_TRACE(Describe(c));
  auto image = TPNGObject::CreateEmptyImage(c.colorType, c.bitDepth, c.width, c.height);
  image->RowFilters = c.filters;
  if (c.invertedTable) {
    for (int i = 0; i < 256; ++i) image->EncodeTable[i] = static_cast<std::uint8_t>(255 - i);
  }
  FillImage(*image, c.fill, seed);
  platform::MemoryStream stream;
  image->WriteToStream(stream);
  const auto decoded = kelvane::testing::DecodeWithLibpng(stream.Bytes());
  ASSERT_TRUE(decoded.ok) << decoded.error;
  // Depth 2 is stored as 4, and the file states the stored depth.
  EXPECT_EQ(decoded.bitDepth, c.bitDepth == 2 ? 4 : static_cast<int>(c.bitDepth));
  EXPECT_EQ(kelvane::testing::CompareWithStoredSamples(*image, decoded), "");
  // The IDAT split: full chunks but the last.
  const auto chunks = kelvane::testing::ParseChunks(stream.Bytes());
  std::vector<std::size_t> idat;
  for (const auto& chunk : chunks) {
    if (chunk.type == "IDAT") idat.push_back(chunk.data.size());
  }
  // Must stop the test here, because back() below needs at least one element.
  ASSERT_FALSE(idat.empty());
  for (std::size_t i = 0; i + 1 < idat.size(); ++i) EXPECT_EQ(idat[i], 65535u);
  EXPECT_GE(idat.back(), 1u);
}

TEST(RoundTrip, EveryColourTypeAndBitDepth) {
  const std::pair<unsigned, unsigned> pairs[] = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                                 {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                                 {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
  unsigned seed = 1;
  for (const auto& [colorType, bitDepth] : pairs) {
    // At depth 1 these widths end inside a byte: 33 pixels take 5 bytes, with a single bit used in
    // the last.
    for (const int width : {1, 2, 3, 7, 33}) {
      CheckRoundTrip({colorType, bitDepth, width, 5}, seed++);
      CheckRoundTrip({colorType, bitDepth, width, 6, kAllFilters, Fill::Gradient}, seed++);
    }
  }
}

TEST(RoundTrip, RgbaSizesIncludingFullWidthAndManyIdatChunks) {
  // The 255 x 900 case holds 900 * (1 + 255 * 4) = 918900 bytes before compression, far more than
  // one chunk of 65535.
  const RoundTrip cases[] = {
      {6, 8, 1, 1},
      {6, 8, 16, 16},
      {6, 8, 48, 48, kFilterSub, Fill::Gradient},
      {6, 8, 255, 1},
      {6, 8, 255, 255},
      {6, 8, 255, 900},  // noise: several IDAT chunks
      {6, 8, 1, 3000},
      {6, 8, 128, 64, kFilterSub, Fill::Noise, true},
      {2, 8, 40, 10, kFilterSub, Fill::Noise, true},
  };
  unsigned seed = 100;
  for (const RoundTrip& c : cases) CheckRoundTrip(c, seed++);
}

TEST(RoundTrip, EachFilterAloneAndAllTogether) {
  // The first set names no filter at all, and must still give a file that decodes.
  const std::uint8_t sets[] = {0,
                               kFilterNone,
                               kFilterSub,
                               kFilterUp,
                               kFilterAverage,
                               kFilterPaeth,
                               kAllFilters,
                               kFilterUp | kFilterPaeth};
  unsigned seed = 200;
  for (const std::uint8_t set : sets) {
    for (const Fill fill : {Fill::Noise, Fill::Gradient}) {
      // The three formats put 4 bytes, 2 bytes and less than one byte in a pixel, so the filters
      // look back 4, 2 and 1 bytes for the left neighbour.
      CheckRoundTrip({6, 8, 37, 23, set, fill}, seed++);
      CheckRoundTrip({0, 16, 11, 9, set, fill}, seed++);
      CheckRoundTrip({3, 1, 70, 4, set, fill}, seed++);
    }
  }
}

}  // namespace
}  // namespace kelvane::png
