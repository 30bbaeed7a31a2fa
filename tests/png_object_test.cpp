/*
 * Checks how an image is set up before anything is written: the chunks it starts with, the size
 * and row order of its stores, its default settings, and the errors for what it refuses. Most
 * tests build an image with TPNGObject::CreateEmptyImage and read it back through its chunk list,
 * its header chunk and its row accessors. Others construct TPNGObject directly to get an image
 * with no chunks. Error messages are compared as whole strings, so any change of wording fails
 * here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "png/errors.h"
#include "png/png_object.h"

namespace kelvane::png {
namespace {

// Reads the names in list order, so a comparison checks where each chunk stands as well as that it
// is there.
std::vector<std::string> ChunkNames(const TPNGObject& image) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < image.Chunks().Count(); ++i) {
    names.emplace_back(image.Chunks().Item(i)->Name().View());
  }
  return names;
}

// An ancillary chunk of our own, for the list's rules on chunks other than the critical four.
class TChunktEXt final : public TChunk {
 public:
  static constexpr ChunkName kName{"tEXt"};
  explicit TChunktEXt(TPNGObject& owner) : TChunk(owner, kName) {}
};

// Uses a width whose colour row needs padding, so the padded colour rows and the unpadded alpha
// rows give different sizes.
TEST(CreateEmptyImage, Rgba5x3StoresBottomUpColourAndTopDownAlpha) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 5, 3);
  EXPECT_EQ(ChunkNames(*image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(image->Width(), 5);
  EXPECT_EQ(image->Height(), 3);
  TChunkIHDR& header = image->HeaderChunk();
  // Alpha has its own store, so a pixel takes 3 bytes here: 5 * 3 = 15, rounded up to 16.
  EXPECT_EQ(header.RowStride(), 16);
  const auto pixels = header.PixelStore();
  const auto alpha = header.AlphaStore();
  // Three padded rows of 16 bytes make 48; below, three alpha rows of 5 bytes make 15.
  ASSERT_EQ(pixels.size(), 48u);
  ASSERT_EQ(alpha.size(), 15u);
  EXPECT_TRUE(header.LowByteStore().empty());
  EXPECT_TRUE(std::ranges::all_of(pixels, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::ranges::all_of(alpha, [](auto b) { return b == 0; }));
  // Colour rows bottom-up, alpha rows top-down.
  EXPECT_EQ(image->PixelRow(0).data(), pixels.data() + 32);
  // Row y starts at (height - 1 - y) * stride: row 0 at 2 * 16 = 32, row 2 at 0.
  EXPECT_EQ(image->PixelRow(2).data(), pixels.data());
  EXPECT_EQ(image->PixelRow(1).size(), 16u);
  // Alpha row y starts at y * width, here 1 * 5.
  EXPECT_EQ(image->AlphaRow(1).data(), alpha.data() + 5);
  EXPECT_EQ(image->AlphaRow(1).size(), 5u);
  // Settings after creation.
  EXPECT_EQ(image->RowFilters, kFilterSub);
  EXPECT_EQ(image->DeflateLevel, 7);
  EXPECT_EQ(image->IdatChunkLimit(), 65535);
  EXPECT_EQ(image->InterlaceKind, 0);
  EXPECT_FALSE(image->CreatingImage());
  // The table starts as the identity, each value standing for itself.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(image->EncodeTable[i], i);
  const HeaderRecord& fields = header.HeaderFields;
  EXPECT_EQ(fields.bitDepth, 8);
  EXPECT_EQ(fields.colorType, 6);
  EXPECT_EQ(fields.compressionMethod + fields.filterMethod + fields.interlaceMethod, 0);
}

TEST(CreateEmptyImage, RowStrideRoundsEachRowUpTo32Bits) {
  struct Case {
    unsigned colorType, bitDepth;
    int width, stride;
  };
  // The stride is the stored bits of a row rounded up to whole 32-bit words. Grey at depth 1 and
  // width 33 needs 33 bits, so two words or 8 bytes. Types with alpha count only their colour
  // bytes, and depth 16 counts one byte a sample because the other byte has its own store: colour
  // type 2 at depth 16 and width 3 gives 9 bytes, rounded to 12.
  for (const Case c : {Case{6, 8, 1, 4}, Case{6, 8, 2, 8}, Case{6, 8, 3, 12}, Case{6, 8, 4, 12},
                       Case{6, 8, 5, 16}, Case{0, 1, 1, 4}, Case{0, 1, 33, 8}, Case{3, 4, 9, 8},
                       Case{0, 16, 5, 8}, Case{4, 8, 5, 8}, Case{2, 16, 3, 12}}) {
    auto image = TPNGObject::CreateEmptyImage(c.colorType, c.bitDepth, c.width, 2);
    EXPECT_EQ(image->HeaderChunk().RowStride(), c.stride)
        << "colour type " << c.colorType << ", depth " << c.bitDepth << ", width " << c.width;
  }
}

TEST(CreateEmptyImage, EachAcceptedPairGetsItsStoresAndChunks) {
  struct Case {
    // The depth the header ends up with. It differs from the requested one for depth 2, which is
    // kept as 4.
    unsigned colorType, bitDepth, storedDepth;
    bool alpha, lowByte;
    std::vector<std::string> chunks;
  };
  const std::vector<std::string> plain{"IHDR", "IDAT", "IEND"};
  const std::vector<std::string> palette{"IHDR", "PLTE", "IDAT", "IEND"};
  // These are the fifteen pairs of colour type and bit depth that the PNG standard allows.
  const Case cases[] = {
      {0, 1, 1, false, false, plain},   {0, 2, 4, false, false, plain},
      {0, 4, 4, false, false, plain},   {0, 8, 8, false, false, plain},
      {0, 16, 16, false, true, plain},  {2, 8, 8, false, false, plain},
      {2, 16, 16, false, true, plain},  {3, 1, 1, false, false, palette},
      {3, 2, 4, false, false, palette}, {3, 4, 4, false, false, palette},
      {3, 8, 8, false, false, palette}, {4, 8, 8, true, false, plain},
      {4, 16, 16, true, true, plain},   {6, 8, 8, true, false, plain},
      {6, 16, 16, true, true, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("colour type " + std::to_string(c.colorType) + ", depth " +
                 std::to_string(c.bitDepth));
    auto image = TPNGObject::CreateEmptyImage(c.colorType, c.bitDepth, 7, 3);
    TChunkIHDR& header = image->HeaderChunk();
    EXPECT_EQ(header.HeaderFields.bitDepth, c.storedDepth);
    EXPECT_EQ(ChunkNames(*image), c.chunks);
    // 7 x 3 pixels with one alpha byte each make 21; without alpha the store and its rows are
    // empty, not an error.
    EXPECT_EQ(header.AlphaStore().size(), c.alpha ? 21u : 0u);
    EXPECT_EQ(image->AlphaRow(2).size(), c.alpha ? 7u : 0u);
    EXPECT_EQ(header.LowByteStore().size(), c.lowByte ? header.PixelStore().size() : 0u);
    if (c.colorType == 3) {
      // The palette chunk directly follows the header, hence index 1.
      auto* plte = dynamic_cast<TChunkPLTE*>(image->Chunks().Item(1));
      ASSERT_NE(plte, nullptr);
      // The palette is sized by the stored depth, not the requested one: depth 2 becomes 4, giving
      // 16 entries and 48 bytes.
      EXPECT_EQ(plte->EntryCount(), 1u << c.storedDepth);
      EXPECT_EQ(plte->DataSize(), 3u << c.storedDepth);
    }
  }
}

TEST(CreateEmptyImage, RefusesPairsPngDoesNotAllow) {
  // Covers known colour types at a depth they may not have, the unknown types 1 and 5, and depths
  // that no type has.
  const std::pair<unsigned, unsigned> refused[] = {{2, 4}, {3, 16}, {6, 4},  {1, 8},
                                                   {5, 8}, {0, 3},  {0, 32}, {6, 0}};
  for (const auto& [colorType, bitDepth] : refused) {
    try {
      TPNGObject::CreateEmptyImage(colorType, bitDepth, 4, 4);
      // Records the failure without leaving the test, so the remaining pairs are still tried.
      ADD_FAILURE() << "accepted colour type " << colorType << " at depth " << bitDepth;
    } catch (const EPNGInvalidSpec& e) {
      EXPECT_EQ(e.Message(),
                "The \"Portable Network Graphics\" could not be created because invalid image "
                "type parameters have being provided.");
    }
  }
}

TEST(CreateEmptyImage, RefusesSizesThatCannotBeStoredBeforeAllocating) {
  struct Case {
    unsigned colorType, bitDepth;
    std::int32_t width, height;
    std::string message;
  };
  const std::string empty = " is not valid: width and height must be at least 1.";
  const std::string huge = " is too large: its rows or its pixel storage would not fit in memory.";
  // Both large sizes have a height of 1, so a single row is already too long: 268435456 * 8 is
  // 2^31 bytes, one more than a signed 32-bit value can hold.
  const Case cases[] = {
      {6, 8, 0, 3, "The image size 0 x 3" + empty},
      {6, 8, 3, 0, "The image size 3 x 0" + empty},
      {6, 8, -1, 5, "The image size -1 x 5" + empty},
      {0, 1, 5, INT32_MIN, "The image size 5 x -2147483648" + empty},
      // 16-bit RGBA rows of 8 bytes a pixel: a 32-bit row length would wrap.
      {6, 16, 0x10000000, 1, "The image size 268435456 x 1" + huge},
      // 24-bit rows round to 4 bytes a pixel and more: the stride would pass 2^31.
      {2, 8, 0x7FFFFFFF, 1, "The image size 2147483647 x 1" + huge},
  };
  for (const Case& c : cases) {
    try {
      TPNGObject::CreateEmptyImage(c.colorType, c.bitDepth, c.width, c.height);
      ADD_FAILURE() << "accepted " << c.width << " x " << c.height;
    } catch (const EPNGInvalidSize& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Without a header the sizes read as 0 and an index outside the list gives null, while access to
// the header or to a row throws.
TEST(TPNGObject, EmptyImageHasNoSizeAndNoHeader) {
  TPNGObject image;
  EXPECT_EQ(image.Chunks().Count(), 0);
  EXPECT_EQ(image.Chunks().Item(0), nullptr);
  EXPECT_EQ(image.Chunks().Item(-1), nullptr);
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
  const std::string message =
      "This operation is not valid because the current image contains no valid header.";
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas have
  // three different types and the braced list does not compile.
  for (auto call : {+[](TPNGObject& i) { i.HeaderChunk(); }, +[](TPNGObject& i) { i.PixelRow(0); },
                    +[](TPNGObject& i) { i.AlphaRow(0); }}) {
    try {
      call(image);
      ADD_FAILURE() << "no error without a header";
    } catch (const EPNGHeaderNotPresent& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

TEST(TPNGObject, IdatChunkLimitHasAFloorOf65535) {
  TPNGObject image;
  image.SetIdatChunkLimit(100);
  EXPECT_EQ(image.IdatChunkLimit(), 65535);
  // A negative limit must also end at the floor; treated as unsigned it would pass for a huge one.
  image.SetIdatChunkLimit(-5);
  EXPECT_EQ(image.IdatChunkLimit(), 65535);
  image.SetIdatChunkLimit(200000);
  EXPECT_EQ(image.IdatChunkLimit(), 200000);
}

TEST(TPNGList, RefusesCriticalChunksOnAFinishedImage) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 2, 2);
  const std::string message =
      "The program tried to add a existent critical chunk to the current image which is not "
      "allowed.";
  // Takes any callable, because each call below names a different chunk type as a template
  // argument.
  const auto expectRefused = [&](auto add) {
    try {
      add();
      ADD_FAILURE() << "a critical chunk was added";
    } catch (const EPngError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  expectRefused([&] { image->Chunks().AddChunk<TChunkIDAT>(); });
  expectRefused([&] { image->Chunks().AddChunk<TChunkIHDR>(); });
  expectRefused([&] { image->Chunks().AddChunk<TChunkPLTE>(); });
  expectRefused([&] { image->Chunks().AddChunk<TChunkIEND>(); });
  // A refused call must leave the list as it was, not merely throw.
  EXPECT_EQ(ChunkNames(*image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(TPNGList, OtherChunksNeedAHeaderAndAnEndAndGoBeforeTheImageData) {
  TPNGObject empty;
  try {
    empty.Chunks().AddChunk<TChunktEXt>();
    ADD_FAILURE() << "a chunk was added to an image without header";
  } catch (const EPngError& e) {
    EXPECT_EQ(e.Message(),
              "It's not allowed to add a new chunk because the current image is invalid.");
  }
  // The chunk must not stay in the list after the error.
  EXPECT_EQ(empty.Chunks().Count(), 0);

  auto image = TPNGObject::CreateEmptyImage(kColorPalette, 8, 2, 2);
  TChunktEXt& added = image->Chunks().AddChunk<TChunktEXt>();
  EXPECT_EQ(&added.Owner(), image.get());
  // The new chunk goes in after the palette and before IDAT; appended at the end it would follow
  // IEND, which must be the last chunk of a PNG.
  EXPECT_EQ(ChunkNames(*image), (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "IDAT", "IEND"}));
}

TEST(TChunk, SetDataSizeKeepsTheContents) {
  TPNGObject image;
  // The chunk refers to its owner, so the image is declared first and outlives it.
  TChunktEXt chunk(image);
  EXPECT_EQ(chunk.Name().View(), "tEXt");
  EXPECT_EQ(chunk.DataSize(), 0u);
  // Byte 1 is never written below, so the 0 expected for it shows that new bytes start as zero.
  chunk.SetDataSize(3);
  chunk.Data()[0] = 1;
  chunk.Data()[2] = 3;
  chunk.SetDataSize(5);
  EXPECT_EQ(std::vector<std::uint8_t>(chunk.Data().begin(), chunk.Data().end()),
            (std::vector<std::uint8_t>{1, 0, 3, 0, 0}));
  // Shrinking cuts from the end and keeps the first two bytes.
  chunk.SetDataSize(2);
  EXPECT_EQ(std::vector<std::uint8_t>(chunk.Data().begin(), chunk.Data().end()),
            (std::vector<std::uint8_t>{1, 0}));
}

}  // namespace
}  // namespace kelvane::png
