// Reading edited PNG files: what a file claims costs no more than its own bytes. A chunk that
// ends past the file is refused before libpng reads it, the chunks that carry no pixels are
// passed over, the pixels are charged to a budget before a row is decoded, a check holds one row
// whatever the format, and a file written into the row check is decoded as it comes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/png_decoder.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "support/container_builder.h"
#include "support/png_check.h"

namespace kelvane::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::uint32_t width, std::uint32_t height) {
  Bytes rgba(std::size_t{4} * width * height);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;  // opaque, for RGB files
  return rgba;
}

// What DecodePng, then CheckPng, throw for `file`: EPackError's message, or "" for none.
std::vector<std::string> Refusals(const Bytes& file, const DecodeLimits& limits = {}) {
  std::vector<std::string> said;
  for (const bool whole : {true, false}) {
    try {
      if (whole) {
        DecodePng(file, std::nullopt, limits);
      } else {
        CheckPng(file, std::nullopt, limits);
      }
      said.emplace_back();
    } catch (const EPackError& e) {
      said.push_back(e.Message());
    }
  }
  return said;
}

TEST(PngDecoder, AChunkThatEndsPastTheFileIsRefusedBeforeItIsRead) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "prVt", "IDAT"}) {
    SCOPED_TRACE(type);
    const std::string words = "its chunk " + std::string(type) +
                              " at 33 claims 2147483647 bytes, and the file has 108 left";
    for (const std::string& said : Refusals(samples::PngWithLongChunk(type))) {
      EXPECT_NE(said.find(words), std::string::npos) << said;
    }
  }
  // The last chunk of a file, one byte longer than the bytes left: refused; as long: left to
  // libpng, which finds no image data.
  const Bytes whole =
      samples::WithChunkAfterHeader(samples::PngOfDeclaredSide(8), "tEXt", Bytes(20, 'a'));
  Bytes file(whole.begin(), whole.begin() + 33 + 12 + 20);
  for (const std::string& said : Refusals(file)) {
    EXPECT_EQ(said.find("its chunk"), std::string::npos) << said;
  }
  file[33 + 3] = 21;
  for (const std::string& said : Refusals(file)) {
    EXPECT_NE(said.find("its chunk tEXt at 33 claims 21 bytes, and the file has 32 left"),
              std::string::npos)
        << said;
  }
}

TEST(PngDecoder, ChunksThatCarryNoPixelsArePassedOver) {
  const Bytes rgba = Pattern(16, 12);
  const Bytes plain = testing::EncodeWithLibpng(rgba, 16, 12);
  // 12 MiB of text, more than libpng is let allocate for one chunk; a compressed text of 16 MiB
  // from 16 KB; a palette of suggestions and a chunk of someone's own, of 9 MiB each.
  Bytes zeros(std::size_t{16} << 20, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
  Bytes bomb(packedSize);
  ASSERT_EQ(compress2(bomb.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()), 9),
            Z_OK);
  bomb.resize(packedSize);
  Bytes ztxt(3 + bomb.size(), 0);  // a keyword, its end, the method, the text
  ztxt[0] = 'k';
  std::copy(bomb.begin(), bomb.end(), ztxt.begin() + 3);
  Bytes file = samples::WithChunkAfterHeader(plain, "tEXt", Bytes(std::size_t{12} << 20, 'a'));
  file = samples::WithChunkAfterHeader(file, "zTXt", ztxt);
  file = samples::WithChunkAfterHeader(file, "sPLT", Bytes(std::size_t{9} << 20, 1));
  file = samples::WithChunkAfterHeader(file, "prVt", Bytes(std::size_t{9} << 20, 2));
  EXPECT_EQ(DecodePng(file).pixels, rgba);
  EXPECT_NO_THROW(CheckPng(file));
}

TEST(PngDecoder, PixelsAreChargedBeforeAnyRowIsDecoded) {
  const Bytes file = testing::EncodeWithLibpng(Pattern(20, 10), 20, 10);
  const std::uint64_t pixels = 4 * 20 * 10;
  EXPECT_EQ(RgbaBytes({20, 10}), pixels);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "decoded" : "checked");
    platform::ByteBudget enough(pixels, platform::ByteBudget::Kind::Inflated);
    platform::ByteBudget short1(pixels - 1, platform::ByteBudget::Kind::Inflated);
    const auto decode = [&](platform::ByteBudget& budget, const Bytes& bytes) {
      const DecodeLimits limits{&budget, {}};
      if (whole) {
        DecodePng(bytes, std::nullopt, limits);
      } else {
        CheckPng(bytes, std::nullopt, limits);
      }
    };
    decode(enough, file);
    EXPECT_EQ(enough.Charged(), pixels);
    EXPECT_THROW(decode(short1, file), platform::EInflateBudget);
    // A header of a large square over 10 bytes: the budget refuses it before a row is read, and
    // one that takes it finds the data damaged at once. (A decoding makes room for the pixels it
    // was let have; a check never does.)
    const std::uint32_t side = whole ? 2048 : 16384;
    const Bytes claims = samples::PngOfDeclaredSide(side);
    const std::uint64_t claimed = RgbaBytes({side, side});
    platform::ByteBudget belowClaim(claimed - 1, platform::ByteBudget::Kind::Inflated);
    EXPECT_THROW(decode(belowClaim, claims), platform::EInflateBudget);
    platform::ByteBudget claim(claimed, platform::ByteBudget::Kind::Inflated);
    EXPECT_THROW(decode(claim, claims), EPackError);
  }
}

TEST(PngDecoder, EveryFormatIsCheckedAsItIsDecoded) {
  const Bytes rgba = Pattern(13, 11);
  const std::vector<testing::PngFormat> formats{
      {2, 8, false}, {6, 8, false}, {6, 16, false}, {6, 8, true}, {2, 16, true}};
  for (const testing::PngFormat& format : formats) {
    SCOPED_TRACE(std::to_string(format.colorType) + "/" + std::to_string(format.bitDepth) +
                 (format.interlaced ? " interlaced" : ""));
    Bytes file = testing::EncodeWithLibpng(rgba, 13, 11, format);
    EXPECT_EQ(DecodePng(file, ImageSize{13, 11}).pixels, rgba);
    EXPECT_NO_THROW(CheckPng(file, ImageSize{13, 11}));
    EXPECT_THROW(CheckPng(file, ImageSize{13, 12}), EPackError);
    // Cut within its image data: both refuse it, in the same words.
    file.erase(file.end() - 30, file.end());
    const std::vector<std::string> said = Refusals(file);
    EXPECT_FALSE(said[0].empty());
    EXPECT_EQ(said[0], said[1]);
  }
}

}  // namespace
}  // namespace kelvane::pack
