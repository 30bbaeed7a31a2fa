// Writing one picture: stored pictures byte for byte, compressed pixel blocks inflated and
// written as RGBA PNG files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "output/icon_file.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "png/bgra_png.h"
#include "support/files.h"
#include "support/png_check.h"

namespace kelvane::output {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kelvane::testing::DecodeWithLibpng;
using kelvane::testing::FileNames;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::TempDir;

Bytes Compress(const Bytes& data, int level = 6) {
  uLongf length = compressBound(data.size());
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, data.data(), data.size(), level), Z_OK);
  out.resize(length);
  return out;
}

Bytes ToBytes(const platform::ByteBuffer& block) {
  return Bytes(block.data(), block.data() + block.size());
}

Bytes Counting(std::size_t n, unsigned seed = 0) {
  Bytes bytes(n);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 7);  // compressible
  return bytes;
}

// A pixel block of `width` x `rows` pixels plus `extra` bytes, every byte distinct by place.
Bytes PixelBlock(int width, int rows, int extra) {
  Bytes block(static_cast<std::size_t>(4 * width * rows + extra));
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  return block;
}

// The error's message, and the system's reason in brackets after it when it has one.
std::string ErrorOf(const auto& call) {
  try {
    call();
  } catch (const platform::Exception& e) {
    return e.Message() + (e.Reason().empty() ? "" : " (" + e.Reason() + ")");
  }
  return "(no error)";
}

// SavePicture takes a name whose last three characters are "apf" (in lower case) for a pixel
// block, written as a PNG file under the name less five characters; any other name is written
// byte for byte under itself.
TEST(PictureNames, CompressedIsACaseSensitiveApfEnding) {
  struct Case {
    std::string name;
    std::string written;  // the file that stands afterwards
    bool png;             // a PNG file made of the block, not the block's bytes
  };
  const Case cases[] = {
      {"32-612.zapf", "32-612.png", true},
      {"32-612.ZAPF", "32-612.ZAPF", false},
      {"32-612.zApf", "32-612.zApf", false},
      {"12-34.apf", "12-3.png", true},  // still five characters dropped
      {"Grüß.apf", "Grü.png", true},    // characters, not bytes
      {"32-612.png", "32-612.png", false},
      {"32-612.unkn", "32-612.unkn", false},
      {"apf", ".png", true},
  };
  const Bytes block = Compress(PixelBlock(2, 2, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryFolder folder("d");
    EXPECT_EQ(SavePicture(folder, c.name, block, 2), PictureOutcome::Written);
    const auto files = folder.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, c.written);
    EXPECT_EQ(files.begin()->second == block, !c.png);
  }
}

TEST(InflateBlock, GivesExactlyTheInflatedBytesAroundTheEstimate) {
  for (const std::size_t size : {1u, 99999u, 100000u, 100001u, 345678u}) {
    const Bytes data = Counting(size, static_cast<unsigned>(size));
    const Bytes block = ToBytes(InflateBlock(Compress(data), kInflateEstimate));
    EXPECT_EQ(block.size(), size);
    EXPECT_EQ(block, data) << size;
  }
  // An estimate of 0 starts from the input length rounded up to 256.
  EXPECT_EQ(ToBytes(InflateBlock(Compress(Counting(5000)), 0)), Counting(5000));
}

TEST(InflateBlock, IgnoresBytesAfterTheStream) {
  Bytes stream = Compress(Counting(3000));
  stream.insert(stream.end(), {0x78, 0x9C, 1, 2, 3, 4});
  EXPECT_EQ(ToBytes(InflateBlock(stream, kInflateEstimate)), Counting(3000));
}

TEST(InflateBlock, BrokenStreamsFailWithError) {
  const Bytes good = Compress(Counting(200000));
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes badCheck = good;
  badCheck.back() ^= 0x01;
  Bytes badHeader = good;
  badHeader[1] ^= 0x01;  // the header check fails
  Bytes corrupt = good;
  for (std::size_t i = 2; i < corrupt.size(); i += 5) corrupt[i] ^= 0xA5;
  // A stream that asks for a preset dictionary.
  z_stream z{};
  deflateInit(&z, 6);
  const std::string dictionary = "kelvane";
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), dictionary.size());
  Bytes withDictionary(256);
  const Bytes input = Counting(100);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = withDictionary.data();
  z.avail_out = static_cast<uInt>(withDictionary.size());
  deflate(&z, Z_FINISH);
  withDictionary.resize(z.total_out);
  deflateEnd(&z);

  for (const Bytes* broken : {&truncated, &badCheck, &badHeader, &corrupt, &withDictionary}) {
    try {
      InflateBlock(*broken, kInflateEstimate);
      ADD_FAILURE() << "a broken stream inflated";
    } catch (const EDecompressionError& e) {
      EXPECT_EQ(e.Message(), "error");
      EXPECT_NE(dynamic_cast<const platform::EZlibError*>(&e), nullptr);
    }
  }
  EXPECT_THROW(InflateBlock(Bytes{}, kInflateEstimate), EDecompressionError);
  EXPECT_THROW(InflateBlock(Bytes{}, 0), EDecompressionError);
}

InflateLimits Limit(std::int64_t limit) {
  InflateLimits limits;
  limits.limit = limit;
  return limits;
}

InflateLimits Budget(const platform::ByteBudget& budget) {
  InflateLimits limits;
  limits.budget = &budget;
  return limits;
}

TEST(InflateBlock, NeverGrowsPastItsLimit) {
  const Bytes stream = Compress(Bytes(5000, 0));
  EXPECT_EQ(InflateBlock(stream, 0, Limit(5000)).size(), 5000u);
  EXPECT_THROW(InflateBlock(stream, 0, Limit(4999)), EDecompressionError);
  EXPECT_THROW(InflateBlock(stream, 100000, Limit(4999)), EDecompressionError);
  // A budget of inflated bytes is its own error, not a broken stream's.
  const platform::ByteBudget budget(4999, platform::ByteBudget::Kind::Inflated);
  EXPECT_THROW(InflateBlock(stream, 0, Budget(budget)), platform::EInflateBudget);
  const platform::ByteBudget enough(5000, platform::ByteBudget::Kind::Inflated);
  std::int64_t consumed = 0;
  EXPECT_EQ(InflateBlock(stream, 0, Budget(enough), &consumed).size(), 5000u);
  EXPECT_EQ(consumed, static_cast<std::int64_t>(stream.size()));
  EXPECT_THROW(InflateBlock(stream, -1), EDecompressionError);  // no block has a negative size
}

TEST(SavePixelsAsPng, ReadsBlueGreenRedAlphaRowsTopDown) {
  struct Case {
    int width, rows, extra;
  };
  TempDir dir;
  for (const Case c : {Case{3, 2, 0}, Case{3, 2, 1}, Case{3, 2, 11}, Case{1, 7, 3}, Case{255, 1, 0},
                       Case{16, 16, 63}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.rows) + "+" +
                 std::to_string(c.extra));
    const Bytes block = PixelBlock(c.width, c.rows, c.extra);
    const auto path = dir / "out.png";
    ASSERT_TRUE(SavePixelsAsPng(block, c.width, path));
    const auto png = DecodeWithLibpng(ReadFileBytes(path));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(c.rows));
    EXPECT_EQ(png.colorType, 6);
    EXPECT_EQ(png.bitDepth, 8);
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t* in = &block[4u * (y * c.width + x)];
        const std::uint8_t* out = &png.rows[y][4u * x];
        ASSERT_EQ((Bytes{out[0], out[1], out[2], out[3]}), (Bytes{in[2], in[1], in[0], in[3]}))
            << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(SavePixelsAsPng, FirstPixelAndTransparentColoursSurvive) {
  TempDir dir;
  const Bytes block{10, 20, 30, 40, 200, 100, 50, 0};
  ASSERT_TRUE(SavePixelsAsPng(block, 2, dir / "p.png"));
  const auto png = DecodeWithLibpng(ReadFileBytes(dir / "p.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.rows[0], (Bytes{30, 20, 10, 40, 50, 100, 200, 0}));
}

TEST(SavePixelsAsPng, BlockWithoutRowsWritesNothing) {
  TempDir dir;
  for (const auto& [width, size] :
       {std::pair{0, 400}, std::pair{16, 63}, std::pair{255, 1019}, std::pair{-3, 400}}) {
    EXPECT_FALSE(SavePixelsAsPng(Bytes(static_cast<std::size_t>(size), 7), width, dir / "x.png"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(SavePicture, StoredPicturesAreWrittenByteForByteAndReplaceOldFiles) {
  TempDir dir;
  platform::OutputFolder folder(dir.Path());
  const Bytes anything{0x89, 0x00, 0xFF, 0x78, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes zlib = Compress(Counting(64));
  for (const std::string name : {"32-612.png", "32-612.unkn", "32-612.ZAPF"}) {
    { std::ofstream(dir / name) << std::string(5000, 'x'); }
    const Bytes& content = name.ends_with("ZAPF") ? zlib : anything;
    EXPECT_EQ(SavePicture(folder, name, content, 32), PictureOutcome::Written);
    EXPECT_EQ(ReadFileBytes(dir / name), content) << name;
  }
  EXPECT_EQ(FileNames(dir.Path()).size(), 3u) << "a temporary file was left behind";
}

TEST(SavePicture, CompressedPicturesBecomePngFiles) {
  TempDir dir;
  platform::OutputFolder folder(dir.Path());
  const Bytes pixels = PixelBlock(4, 3, 2);
  Bytes stream = Compress(pixels);
  stream.insert(stream.end(), {9, 9, 9});  // ignored after the end of the stream
  { std::ofstream(dir / "4-100.png") << std::string(100000, 'x'); }
  EXPECT_EQ(SavePicture(folder, "4-100.zapf", stream, 4), PictureOutcome::Written);
  EXPECT_FALSE(std::filesystem::exists(dir / "4-100.zapf"));
  const auto png = DecodeWithLibpng(ReadFileBytes(dir / "4-100.png"));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.height, 3u);
  EXPECT_EQ(png.rows[2][0], pixels[4 * 8 + 2]);

  // A name ending in "apf" under another extension is compressed too.
  EXPECT_EQ(SavePicture(folder, "4-200.apf", stream, 4), PictureOutcome::Written);
  EXPECT_TRUE(std::filesystem::exists(dir / "4-20.png"));
  EXPECT_EQ(FileNames(dir.Path()), (std::set<std::string>{"4-100.png", "4-20.png"}));
}

TEST(SavePicture, CompressedPicturesWithoutPixelsWriteNothing) {
  TempDir dir;
  platform::OutputFolder folder(dir.Path());
  EXPECT_EQ(SavePicture(folder, "4-1.zapf", Compress({}), 4), PictureOutcome::NoFile);
  EXPECT_EQ(SavePicture(folder, "4-2.zapf", Compress({7}), 4), PictureOutcome::NoFile);
  EXPECT_EQ(SavePicture(folder, "4-3.zapf", Compress(Bytes(15, 1)), 4), PictureOutcome::NoRows);
  EXPECT_EQ(SavePicture(folder, "0-4.zapf", Compress(Bytes(400, 1)), 0), PictureOutcome::NoRows);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(SavePicture, FailuresAreReportedWithThePathAndLeaveNoFile) {
  TempDir dir;
  const Bytes bytes(64, 1);
  {
    platform::OutputFolder missing(dir / "no folder");
    EXPECT_EQ(ErrorOf([&] { SavePicture(missing, "1-2.unkn", bytes, 1); }),
              "Cannot create file " + (dir / "no folder" / "1-2.unkn").string() + " (" +
                  testing::MissingFolderReason() + ")");
    EXPECT_EQ(ErrorOf([&] { SavePicture(missing, "4-5.zapf", Compress(PixelBlock(4, 2, 0)), 4); }),
              "Cannot create file " + (dir / "no folder" / "4-5.png").string() + " (" +
                  testing::MissingFolderReason() + ")");
  }
  platform::OutputFolder folder(dir.Path());
  std::filesystem::create_directory(dir / "1-3.unkn");  // a folder where the file should go
  EXPECT_EQ(ErrorOf([&] { SavePicture(folder, "1-3.unkn", bytes, 1); }),
            "Cannot create file " + (dir / "1-3.unkn").string() + " (" +
                testing::FolderInTheWayReason() + ")");
#ifndef _WIN32  // Windows has no device that is always full
  EXPECT_EQ(ErrorOf([&] { SavePixelsAsPng(PixelBlock(4, 2, 0), 4, "/dev/full"); }),
            "Cannot write file /dev/full: No space left on device");
#endif
  EXPECT_EQ(ErrorOf([&] {
              SavePicture(folder, "4-6.zapf", Bytes{0x78, 0x9C, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4);
            }),
            "error (the compressed data is damaged (invalid stored block lengths))");
  EXPECT_EQ(FileNames(dir.Path()), (std::set<std::string>{"1-3.unkn"}))
      << "a failed picture left a file behind";
}

TEST(SavePicture, StopAndBudgetEndAPictureWithoutAFile) {
  TempDir dir;
  platform::OutputFolder folder(dir.Path());
  const Bytes stored(5000, 0x41);
  const Bytes compressed = Compress(PixelBlock(64, 64, 0));
  // A budget of 123456 bytes with `left` of them left.
  const auto leaving = [](std::uint64_t left) {
    auto budget = std::make_unique<platform::ByteBudget>(123456);
    budget->Charge(123456 - left);
    return budget;
  };
  const std::string budgetMessage = platform::EOutputBudget(123456).Message();
  const auto small = leaving(4999);
  EXPECT_EQ(ErrorOf([&] {
              SavePicture(folder, "1-1.unkn", stored, 1, {{}, small.get()});
            }),
            budgetMessage);
  const auto tiny = leaving(100);  // less than the PNG file takes
  EXPECT_EQ(ErrorOf([&] {
              SavePicture(folder, "64-2.zapf", compressed, 64, {{}, tiny.get()});
            }),
            budgetMessage);
  const auto enough = leaving(5000);  // exactly enough
  EXPECT_EQ(SavePicture(folder, "1-3.unkn", stored, 1, {{}, enough.get()}),
            PictureOutcome::Written);

  std::stop_source stop;
  stop.request_stop();
  platform::WriteLimits stopped;
  stopped.stop = stop.get_token();
  EXPECT_THROW(SavePicture(folder, "1-4.unkn", stored, 1, stopped), platform::ECancelled);
  EXPECT_THROW(SavePicture(folder, "64-5.zapf", compressed, 64, stopped), platform::ECancelled);
  EXPECT_EQ(FileNames(dir.Path()), (std::set<std::string>{"1-3.unkn"}));
}

// A block past kWholeBlockLimit is never held whole: it is counted, then written a piece at a
// time, into exactly the file the image object writes of it. A look counts it the same, and the
// size it measures, and the bound known beforehand, hold for that file.
TEST(EncodePicture, LargeBlockIsWrittenAPieceAtATimeAsTheSameFile) {
  constexpr int kWidth = 255;
  const auto rows = static_cast<int>(kWholeBlockLimit / (4 * kWidth) + 300);
  Bytes block = Counting(std::size_t{4} * kWidth * rows + 7, 3);  // and a part of a row
  const Bytes stream = Compress(block, 1);
  const Picture picture{Kind::PixelBlock, stream, kWidth};

  platform::MemoryFolder folder("f");
  EncodedPicture made = EncodePicture(folder, "255-1.png", picture);
  ASSERT_TRUE(made.file);
  made.file->Commit();
  platform::MemoryStream whole;
  ASSERT_TRUE(WritePixelBlockAsPng(block, kWidth, whole));
  const Bytes file = folder.Files().at("255-1.png");
  EXPECT_TRUE(file == Bytes(whole.Bytes().begin(), whole.Bytes().end()));
  EXPECT_EQ(made.height, rows);
  EXPECT_EQ(made.inflated, static_cast<std::int64_t>(block.size()));
  EXPECT_EQ(made.consumed, static_cast<std::int64_t>(stream.size()));

  const EncodedPicture looked = InspectPicture(picture);
  EXPECT_EQ(looked.height, made.height);
  EXPECT_EQ(looked.inflated, made.inflated);
  EXPECT_EQ(looked.consumed, made.consumed);
  EXPECT_EQ(PngFileSize(picture), file.size());
  EXPECT_GE(png::BgraPngSizeBound().Of(kWidth, rows), file.size());
}

// The bound of a file holds for the worst pictures (noise, which deflate cannot shrink) and the
// smallest.
TEST(EncodePicture, SizeBoundHoldsForNoiseAndForOnePixel) {
  const png::BgraPngSizeBound bound;
  for (const int size : {1, 7, 255}) {
    SCOPED_TRACE(size);
    Bytes noise(std::size_t{4} * size * size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    platform::MemoryStream file;
    ASSERT_TRUE(WritePixelBlockAsPng(noise, size, file));
    EXPECT_GE(bound.Of(size, size), file.Bytes().size());
    EXPECT_LE(bound.Of(size, size), file.Bytes().size() + file.Bytes().size() / 100 + 100);
  }
}

// RGBA pixels of `width` x `height` in which every value differs, and every third pixel is fully
// transparent (its colour kept) and every fifth half so.
Bytes IconPixels(std::uint32_t width, std::uint32_t height) {
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
    if (p % 3 == 0)
      rgba[p * 4 + 3] = 0;
    else if (p % 5 == 0)
      rgba[p * 4 + 3] = 128;
    else if (rgba[p * 4 + 3] == 0)
      rgba[p * 4 + 3] = 1;
  }
  return rgba;
}

// An icon file as our reader reads it back: the sides (256 stored as 0); a picture of 256 pixels
// a side as its PNG file, a smaller one as a 32-bit bitmap of its very pixels with the AND mask
// of its transparent ones (rows padded to 32 bits); a damaged directory or bitmap is refused,
// never read past.
TEST(IconFile, PicturesReadBackAndDamageRefused) {
  const Bytes small = IconPixels(16, 16), odd = IconPixels(48, 33);
  Bytes png(300, 3);
  std::copy_n("\x89PNG\r\n\x1a\n", 8, png.begin());
  const std::vector<IconPicture> pictures = {
      {16, 16, {}, small}, {256, 256, png, {}}, {48, 33, {}, odd}};
  const Bytes file = IconFile(pictures);
  const std::size_t bitmap16 = 40 + 16 * 16 * 4 + 4 * 16, bitmap48 = 40 + 48 * 33 * 4 + 8 * 33;
  ASSERT_EQ(file.size(), 6u + 3 * 16 + bitmap16 + png.size() + bitmap48);
  EXPECT_EQ(file[6 + 16], 0);  // 256 wide
  const std::vector<IconImage> back = ReadIconFile(file);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].width, pictures[i].width);
    EXPECT_EQ(back[i].height, pictures[i].height);
    EXPECT_EQ(back[i].png, i == 1);
    if (back[i].png) {
      EXPECT_EQ(Bytes(back[i].bytes.begin(), back[i].bytes.end()), png);
      continue;
    }
    const IconBitmap bitmap = ReadIconBitmap(back[i]);
    EXPECT_TRUE(bitmap.rgba == Bytes(pictures[i].rgba.begin(), pictures[i].rgba.end()));
    EXPECT_TRUE(bitmap.maskIsAlpha);
  }
  // The first bitmap's bottom row is stored first: its pixel 0 is picture pixel 15 * 16, which
  // is transparent (a multiple of 3), and so is the mask's first bit of that row.
  const std::size_t at = 6 + 3 * 16;
  EXPECT_EQ(file[at + 40 + 3], 0);
  EXPECT_EQ(file[at + 40 + 0], small[15 * 16 * 4 + 2]);  // blue first
  EXPECT_EQ(file[at + 40 + 16 * 16 * 4] & 0x80, 0x80);
  EXPECT_EQ(file[at + 8], 32);  // twice the height: the colours' rows, then the mask's

  struct Damage {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  for (const Damage& d : {Damage{"a cursor, not an icon", 2, 2}, Damage{"more entries", 4, 9},
                          Damage{"bytes past the end", 6 + 2 * 16 + 10, 0x10}}) {
    SCOPED_TRACE(d.what);
    Bytes damaged = file;
    damaged[d.at] = d.value;
    EXPECT_THROW(ReadIconFile(damaged), platform::Exception);
  }
  EXPECT_THROW(ReadIconFile(Bytes(file.begin(), file.begin() + 20)), platform::Exception);
  for (const std::size_t field : {std::size_t{8}, std::size_t{14}, std::size_t{16}}) {
    SCOPED_TRACE(field);  // its height, its bits a pixel, its compression
    Bytes damaged = file;
    damaged[at + field] ^= 1;
    EXPECT_THROW(ReadIconBitmap(ReadIconFile(damaged)[0]), platform::Exception);
  }
  Bytes unmasked = file;
  unmasked[at + 40 + 16 * 16 * 4] ^= 0x80;
  EXPECT_FALSE(ReadIconBitmap(ReadIconFile(unmasked)[0]).maskIsAlpha);

  const Bytes shortPixels(16 * 16 * 4 - 1);
  for (const std::vector<IconPicture>& refused :
       {std::vector<IconPicture>{{257, 16, png, {}}}, std::vector<IconPicture>{},
        std::vector<IconPicture>{{16, 16, {}, shortPixels}},
        std::vector<IconPicture>{{256, 16, {}, small}}}) {
    EXPECT_THROW(IconFile(refused), platform::Exception);
  }
}

}  // namespace
}  // namespace kelvane::output
