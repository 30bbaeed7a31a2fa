/*
 * Checks the bytes of a written PNG: chunk frames and checksums, filtered and compressed rows, the
 * split into IDAT chunks, and the errors for files, settings and headers that cannot be written.
 * Most tests create an image, encode it into memory, then take the result apart with the chunk
 * parser and the inflater, or decode it with libpng. The SaveToPath tests run the same encoding
 * into real files, where creating, replacing and running out of room matter.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "png/chunk_frame.h"
#include "png/errors.h"
#include "png/png_object.h"
#include "support/files.h"
#include "support/png_check.h"

namespace kelvane::png {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kelvane::testing::IdatStream;
using kelvane::testing::InflateWhole;
using kelvane::testing::ParseChunks;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::TempDir;

// Each call starts with a fresh stream, so the result is one whole file and nothing else.
Bytes Encode(TPNGObject& image) {
  platform::MemoryStream stream;
  image.WriteToStream(stream);
  return stream.TakeBytes();
}

// Fills the stores directly, padding bytes included, in storage order rather than image row order.
// A fixed seed gives the same picture on each run.
void FillNoise(TPNGObject& image, unsigned seed) {
  std::mt19937 random(seed);
  for (auto& b : image.HeaderChunk().PixelStore()) b = static_cast<std::uint8_t>(random());
  for (auto& b : image.HeaderChunk().AlphaStore()) b = static_cast<std::uint8_t>(random());
}

// Gives the data lengths in file order, without the 12 bytes of length, name and checksum around
// each chunk.
std::vector<std::uint32_t> IdatLengths(const Bytes& file) {
  std::vector<std::uint32_t> lengths;
  for (const auto& chunk : ParseChunks(file)) {
    if (chunk.type == "IDAT") lengths.push_back(static_cast<std::uint32_t>(chunk.data.size()));
  }
  return lengths;
}

TEST(UpdateCrc, GivesTheStandardCheckValue) {
  const std::string digits = "123456789";
  // UpdateCrc only advances the running value: the caller starts it at all ones and inverts the
  // result. The length 9 leaves out the string's terminating zero.
  const std::uint32_t crc =
      UpdateCrc(0xFFFFFFFFu, {reinterpret_cast<const std::uint8_t*>(digits.data()), 9}) ^
      0xFFFFFFFFu;
  EXPECT_EQ(crc, 0xCBF43926u);
  // Empty input must leave the running value alone.
  EXPECT_EQ(UpdateCrc(0x12345678u, {}), 0x12345678u);
}

TEST(WriteToStream, HeaderFramesMatchTheKnownBytes) {
  struct Case {
    int width, height;
    // 4 bytes of length, 4 of name, 13 of header data and 4 of checksum. The width 300 appears as
    // 01 2C, high byte first.
    std::array<std::uint8_t, 25> frame;
  };
  const Case cases[] = {
      {1, 1, {0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00,
              0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89}},
      {300, 2, {0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x01, 0x2C, 0x00,
                0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0xE2, 0xAC, 0xE1, 0x87}},
  };
  const Bytes signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes end{0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  for (const Case& c : cases) {
    auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, c.width, c.height);
    const Bytes file = Encode(*image);
    // 45 is the signature, the header frame and the end frame: 8 + 25 + 12. More than that means
    // there is image data too, and the comparisons below stay inside the file.
    ASSERT_GT(file.size(), 45u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
    EXPECT_TRUE(std::equal(c.frame.begin(), c.frame.end(), file.begin() + 8));
    EXPECT_TRUE(std::equal(end.begin(), end.end(), file.end() - 12));
    // Starts at a wrong value, so the 0 expected below must come from ParseChunks.
    std::size_t trailing = 1;
    const auto chunks = ParseChunks(file, &trailing);
    EXPECT_EQ(trailing, 0u);
    for (const auto& chunk : chunks) EXPECT_EQ(chunk.storedCrc, chunk.computedCrc) << chunk.type;
  }
}

TEST(WriteToStream, OnePixelCompressesExactlyTheFilteredRow) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 1, 1);
  const auto row = image->PixelRow(0);
  row[0] = 10;  // blue
  row[1] = 20;  // green
  row[2] = 30;  // red
  image->AlphaRow(0)[0] = 40;
  const Bytes file = Encode(*image);
  const Bytes stream = IdatStream(ParseChunks(file));
  ASSERT_GE(stream.size(), 2u);
  // The usual first byte of a zlib stream, for deflate with a 32 KB window. The second byte marks
  // the strongest level group, which includes the default level 7.
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0xDA);
  // The first byte is the filter type, 1 for Sub. The only pixel has no left neighbour, so its
  // values stay unchanged and merely change order from blue, green, red to red, green, blue,
  // alpha.
  EXPECT_EQ(InflateWhole(stream), (Bytes{1, 30, 20, 10, 40}));
}

// Nothing is added for a header or an end that the chunk list lacks.
TEST(WriteToStream, ImageWithoutChunksIsTheSignatureAlone) {
  TPNGObject image;
  EXPECT_EQ(Encode(image), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
}

TEST(WriteToStream, DefaultFilterIsSubOnEveryRow) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 9, 7);
  FillNoise(*image, 3);
  const auto inflated = InflateWhole(IdatStream(ParseChunks(Encode(*image))));
  ASSERT_TRUE(inflated) << "the image data is not one complete zlib stream";
  const Bytes& data = *inflated;
  // Each row is a filter byte and 9 pixels of 4 bytes, 37 in all, so the filter bytes sit at
  // multiples of 37.
  ASSERT_EQ(data.size(), 7u * (1 + 4 * 9));
  for (std::size_t y = 0; y < 7; ++y) EXPECT_EQ(data[y * 37], 1) << "row " << y;
}

TEST(SaveToPath, TwoSavesAreIdenticalAndReplaceOldFiles) {
  TempDir dir;
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 40, 30);
  FillNoise(*image, 1);
  const auto first = dir / "first.png";
  const auto second = dir / "second.png";
  { std::ofstream(second) << std::string(1 << 20, 'x'); }
  image->SaveToPath(first);
  // The old file is 1 MiB and the picture under 5000 bytes before compression, so a save that did
  // not cut the old file off would leave a tail and differ from the first.
  image->SaveToPath(second);
  const Bytes a = ReadFileBytes(first);
  EXPECT_EQ(a, ReadFileBytes(second));
  EXPECT_EQ(a, Encode(*image));
  EXPECT_TRUE(kelvane::testing::DecodeWithLibpng(a).ok);
}

TEST(SaveToPath, MissingFolderIsACreateErrorAndCreatesNothing) {
  TempDir dir;
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 2, 2);
  const auto path = dir / "no such folder" / "a.png";
  try {
    image->SaveToPath(path);
    FAIL() << "saved into a missing folder";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path.string());
    EXPECT_EQ(e.Reason(), testing::MissingFolderReason());
  }
  // The whole folder is checked, so neither the missing subfolder nor a stray file may appear.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

#ifdef _WIN32
TEST(SaveToPath, FullDiskIsReported) {
  GTEST_SKIP() << "Windows has no device that is always full (/dev/full)";
}
#else
TEST(SaveToPath, FullDiskIsReported) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 16, 16);
  try {
    // The device opens normally and refuses the data. A file this small is gathered in the
    // stream's buffer, so the error comes only when that is flushed, and the save must still pass
    // it on.
    image->SaveToPath("/dev/full");
    FAIL() << "a save to a full disk was reported as success";
  } catch (const platform::EWriteError& e) {
    EXPECT_EQ(e.Message(), "Cannot write file /dev/full: No space left on device");
  }
}

// Runs in a child process: the limit and the ignored signal must not outlive the test.
[[noreturn]] void SaveUnderFileSizeLimit(const std::filesystem::path& path) {
  // About 612600 bytes of noise before compression, so the output runs well past the limit of
  // 200000.
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 255, 600);
  FillNoise(*image, 9);
  const rlimit limit{200000, 200000};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    image->SaveToPath(path);
  } catch (const platform::EWriteError& e) {
    // rfind with position 0 tests for a prefix, as the system's reason after it may vary. The exit
    // code is 0 for the right error and file size, 2 for a wrong message or size, and 1 if the
    // save reported no write error.
    const bool named = e.Message().rfind("Cannot write file " + path.string() + ": ", 0) == 0;
    ::_exit(named && std::filesystem::file_size(path) == 200000 ? 0 : 2);
  }
  ::_exit(1);
}

// The disk fills in the middle of a picture: the save fails, and the file keeps what fitted.
TEST(SaveToPathDeathTest, FileSizeLimitInTheMiddleOfTheImageDataIsReported) {
  // The folder belongs to the parent: the child leaves through _exit, which runs no destructors.
  TempDir dir;
  EXPECT_EXIT(SaveUnderFileSizeLimit(dir / "big.png"), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(WriteToStream, ZlibRefusalIsAnErrorNotABrokenStream) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 4, 4);
  // The field takes any value; the level is judged only when the image is written.
  image->DeflateLevel = 10;
  platform::MemoryStream stream;
  try {
    image->WriteToStream(stream);
    FAIL() << "an invalid compression level was accepted";
  } catch (const platform::ECompressionError& e) {
    EXPECT_EQ(e.Message(),
              "The image data could not be compressed: the compression level 10 is outside 0 to 9");
  }
  // No IDAT chunk may be in the output after the refusal, not even an empty one.
  EXPECT_EQ(IdatLengths(stream.TakeBytes()), std::vector<std::uint32_t>{});
}

TEST(WriteToStream, RefusesWhatItCannotEncodeFaithfully) {
  auto interlaced = TPNGObject::CreateEmptyImage(kColorRgba, 8, 4, 4);
  interlaced->InterlaceKind = 1;
  platform::MemoryStream stream;
  EXPECT_THROW(interlaced->WriteToStream(stream), EPngError);

  // A header changed after its storage was made would send rows outside the storage.
  auto resized = TPNGObject::CreateEmptyImage(kColorRgba, 8, 4, 4);
  // The stores still hold 4 rows, so the write must stop before it asks for a fifth.
  resized->HeaderChunk().HeaderFields.height = 4000;
  try {
    resized->WriteToStream(stream);
    FAIL() << "wrote rows the storage does not hold";
  } catch (const EPngError& e) {
    EXPECT_EQ(e.Message(),
              "The image header no longer describes its pixel storage, so its rows cannot be "
              "written.");
  }
  resized->HeaderChunk().HeaderFields.height = 8;
  // Makes the stores anew for the changed height, after which header and storage agree again.
  resized->HeaderChunk().PrepareStorage();
  // The stream is shared with the refused writes above, and any bytes they left would stand before
  // the signature.
  stream.Clear();
  resized->WriteToStream(stream);
  EXPECT_EQ(kelvane::testing::DecodeWithLibpng(stream.Bytes()).height, 8u);
}

// Finds a grey image whose zlib stream at level 0 (stored blocks, so the length moves in
// steps of one byte with the width) is exactly `target` bytes long.
std::unique_ptr<TPNGObject> ImageWithStreamLength(std::size_t target) {
  // One more pixel adds a byte to each row, but a further stored block also adds its own 5 bytes,
  // so the length can jump over the target. Another height puts that jump at another width.
  for (int height = 1; height <= 3; ++height) {
    const auto make = [height](int width) {
      auto image = TPNGObject::CreateEmptyImage(kColorGrey, 8, width, height);
      image->DeflateLevel = 0;
      return image;
    };
    const auto length = [&](int width) {
      auto image = make(width);
      return IdatStream(ParseChunks(Encode(*image))).size();
    };
    int low = 1;
    // Wide enough for certain: uncompressed, a row of target pixels alone is longer than the
    // target.
    int high = static_cast<int>(target);
    // Finds the smallest width whose stream is at least target bytes long. This relies on the
    // length never falling as the width grows.
    while (low < high) {
      const int mid = low + (high - low) / 2;
      if (length(mid) < target)
        low = mid + 1;
      else
        high = mid;
    }
    // The search may end above the target, so only an exact match counts.
    if (length(low) == target) return make(low);
  }
  return nullptr;
}

TEST(WriteToStream, SplitsTheStreamIntoFullIdatChunksAndOneRest) {
  struct Case {
    std::size_t streamLength;
    std::vector<std::uint32_t> chunks;
  };
  // The exact multiples of 65535 matter most: a full last chunk must not be followed by an empty
  // one, while a single byte more needs a chunk of its own.
  const Case cases[] = {
      {1000, {1000}},
      {65534, {65534}},
      {65535, {65535}},
      {65536, {65535, 1}},
      {2 * 65535, {65535, 65535}},
      {3 * 65535, {65535, 65535, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stream of " + std::to_string(c.streamLength) + " bytes");
    auto image = ImageWithStreamLength(c.streamLength);
    ASSERT_NE(image, nullptr) << "no image gives that stream length";
    const Bytes file = Encode(*image);
    EXPECT_EQ(IdatLengths(file), c.chunks);
    const auto decoded = kelvane::testing::DecodeWithLibpng(file);
    EXPECT_TRUE(decoded.ok) << decoded.error;
  }
}

TEST(WriteToStream, LargerIdatChunkLimitMakesLargerChunks) {
  auto image = TPNGObject::CreateEmptyImage(kColorRgba, 8, 255, 400);
  FillNoise(*image, 5);
  image->SetIdatChunkLimit(100000);
  const auto lengths = IdatLengths(Encode(*image));
  // With more than two chunks, at least two full ones are compared with the limit below. The
  // picture has 400 * 1021 = 408400 bytes of noise before compression, enough for several.
  ASSERT_GT(lengths.size(), 2u);
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 100000u);
  EXPECT_GE(lengths.back(), 1u);
  EXPECT_LE(lengths.back(), 100000u);
}

}  // namespace
}  // namespace kelvane::png
