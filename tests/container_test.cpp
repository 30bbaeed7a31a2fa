// The container layout, the header report and the picture walk, on small hand-made files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract/container.h"
#include "extract/image_folder.h"
#include "extract/picture_name.h"
#include "extract/reports.h"
#include "extract/run.h"
#include "extract/source_file.h"
#include "extract/unchanged_pictures.h"
#include "platform/digest.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "platform/picture_folder.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/recording_host.h"

namespace kelvane::extract {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RecordingHost;
using kelvane::testing::TempDir;
using kelvane::testing::WriteFileBytes;

// Overwrites bytes in place and never grows the vector, so the whole range from `at` must already
// exist.
void Put(Bytes& bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
  std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writes the 13 letters without a terminating zero; the byte after them keeps its old value.
void PutMarker(Bytes& bytes, std::size_t at) {
  const std::string marker = "ICON_16BIT_V2";
  std::copy(marker.begin(), marker.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A worked example: marker at 100, base bytes 00 10 00 00, size FF FF FF FF, pheader 3,
// delta 512. Its directory at 166 holds 0, 40, 80, 90, 113: pictures of 28, 28, -2 and 11
// data bytes starting at 612, 652, 692 and 702.
Bytes WorkedExample() {
  // Every position follows from the marker at 100: base lies 12 bytes before it, size 8 before,
  // pheader 40 after and delta 56 after. The pictures start from picbase, which is the position of
  // base plus delta: 88 + 512 = 600.
  Bytes bytes(720, 'z');
  Put(bytes, 88, {0x00, 0x10, 0x00, 0x00});
  Put(bytes, 92, {0xFF, 0xFF, 0xFF, 0xFF});
  PutMarker(bytes, 100);
  Put(bytes, 140, {3, 0, 0, 0});
  Put(bytes, 156, {0x00, 0x02, 0x00, 0x00});
  // Five entries of three bytes, low byte first, at 160 + 2 * pheader = 166. An entry e puts its
  // data at picbase + 12 + e, and the length is the next entry less e less 12. Picture 1 thus
  // starts at 600 + 12 + 40 = 652 with 80 - 40 - 12 = 28 bytes, and picture 2 gets 90 - 80 - 12 =
  // -2. The last entry only closes the last picture, so pheader 3 gives four pictures.
  Put(bytes, 166, {0, 0, 0, 40, 0, 0, 80, 0, 0, 90, 0, 0, 113, 0, 0});
  // A width byte lies 11 bytes before its picture's data: 612 - 11 = 601.
  Put(bytes, 601, {32});  // width of picture 0
  Put(bytes, 612, {0x00, 1, 2, 3});
  Put(bytes, 641, {255});  // width of picture 1
  // Only the first of these bytes decides the kind; the rest of the picture is filler, which a
  // stored picture may be because it is copied unread.
  Put(bytes, 652, {0x89, 'P', 'N', 'G'});
  Put(bytes, 691, {0});  // width of picture 3
  Put(bytes, 702, {0x41});
  return bytes;
}

// A line gives the field's position in the source, then its value in hexadecimal and in decimal.
// The offset line stands at A0, which is 160, but its value 166 is worked out from pheader: the
// example has only filler bytes there. picbase is worked out too and has no position.
const std::vector<std::string> kWorkedExampleHeader = {
    "00000058:    base: $00001000 4096", "0000005C:    size: $FFFFFFFF -1",
    "0000008C: pheader: $00000003 3",    "0000009C:   delta: $00000200 512",
    "000000A0:  offset: $000000A6 166",  "picbase: $00000258 600",
};

TEST(Header, WorkedExampleGivesItsPositionsAndLines) {
  const Bytes bytes = WorkedExample();
  const Header h = ReadContainerHeader(bytes);
  EXPECT_EQ(h.marker, 100);
  EXPECT_EQ(h.base, 4096);
  EXPECT_EQ(h.size, -1);
  EXPECT_EQ(h.pheader, 3);
  EXPECT_EQ(h.delta, 512);
  EXPECT_EQ(h.offset, 166);
  EXPECT_EQ(h.picbase, 600);
  EXPECT_EQ(HeaderLines(h), kWorkedExampleHeader);
  EXPECT_EQ(CheckDirectory(h, bytes), 4);
  const PictureRecord first = ReadPictureRecord(h, bytes, 0);
  EXPECT_EQ(first.dataStart, 612);
  EXPECT_EQ(first.dataLength, 28);
  EXPECT_EQ(ReadPictureRecord(h, bytes, 2).dataLength, -2);
}

TEST(Header, WorkedExampleRunsToItsEnd) {
  TempDir dir;
  const auto source = dir / "icons.raw";
  const Bytes bytes = WorkedExample();
  WriteFileBytes(source, bytes);
  const auto folder = dir / "icons_img";
  EXPECT_EQ(ImageFolderFor(source), folder);
  platform::CreateImageFolder(folder);
  RecordingHost host;
  ExtractionRun(source, folder, host).Execute();
  std::vector<std::string> expected = kWorkedExampleHeader;
  expected.insert(expected.end(), {
                                      "Extracting data...",
                                      "1 picture skiped due error",
                                      "done...",
                                      "Extracting bitmaps...",
                                      "done...",
                                      "Deleting temporary files...",
                                      "done...",
                                      "Path to images: " + folder.string(),
                                  });
  EXPECT_EQ(host.lines, expected);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.opened, std::vector<std::filesystem::path>{folder});
  EXPECT_EQ(LoadSourceFile(source, host)->size(), 720u);
  // Stored pictures are written byte for byte, named width-datastart.extension.
  const auto slice = [&](std::size_t at, std::size_t n) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  };
  EXPECT_EQ(ReadFileBytes(folder / "32-612.unkn"), slice(612, 28));
  EXPECT_EQ(ReadFileBytes(folder / "255-652.png"), slice(652, 28));
  EXPECT_EQ(ReadFileBytes(folder / "0-702.unkn"), slice(702, 11));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 3u);
}

// The marker has 13 letters, which sets the edges: at 51 it ends at 64, the size of the source,
// and is found, while at 55 only 9 letters fit. A match at position 0 does not count, yet the
// search goes on past it to the one at 30.
TEST(FindMarker, TakesTheFirstWholeCaseSensitiveMatchAfterPositionZero) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::string>> placed;
    std::size_t size;
    std::optional<std::int32_t> found;
  };
  // In the last row the 12 letters of the near miss fill 10 to 21 and the real marker follows at
  // 22, so the search must take up again at the letter that broke the first match.
  const Case cases[] = {
      {"none", {}, 64, std::nullopt},
      {"at position 0 only", {{0, "ICON_16BIT_V2"}}, 64, std::nullopt},
      {"at 0 and again later", {{0, "ICON_16BIT_V2"}, {30, "ICON_16BIT_V2"}}, 64, 30},
      {"two markers: the first", {{20, "ICON_16BIT_V2"}, {40, "ICON_16BIT_V2"}}, 64, 20},
      {"other letter case", {{20, "icon_16bit_v2"}, {40, "ICON_16bit_V2"}}, 64, std::nullopt},
      {"cut short by the end", {{55, "ICON_16BIT_V2"}}, 64, std::nullopt},
      {"ending exactly at the end", {{51, "ICON_16BIT_V2"}}, 64, 51},
      {"at position 1", {{1, "ICON_16BIT_V2"}}, 14, 1},
      {"a near miss before it", {{10, "ICON_16BIT_V"}, {22, "ICON_16BIT_V2"}}, 64, 22},
  };
  for (const Case& c : cases) {
    Bytes bytes(c.size, '.');
    for (const auto& [at, text] : c.placed) {
      // Letters past the end are dropped and the source keeps its size, which is how the row that
      // is cut short comes about.
      for (std::size_t i = 0; i < text.size() && at + i < bytes.size(); ++i)
        bytes[at + i] = text[i];
    }
    EXPECT_EQ(FindMarker(bytes), c.found) << c.what;
  }
}

TEST(Header, FieldsWithTheTopBitSetAreNegative) {
  Bytes bytes = WorkedExample();
  Put(bytes, 88, {0x00, 0x00, 0x00, 0x80});
  Put(bytes, 156, {0xFE, 0xFF, 0xFF, 0xFF});
  const auto lines = HeaderLines(ReadContainerHeader(bytes));
  EXPECT_EQ(lines[0], "00000058:    base: $80000000 -2147483648");
  EXPECT_EQ(lines[3], "0000009C:   delta: $FFFFFFFE -2");
  EXPECT_EQ(lines[5], "picbase: $00000056 86");
}

TEST(Header, HeaderThatCannotBeLocatedIsAnError) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  Bytes tooClose(200, '.');
  PutMarker(tooClose, 11);
  Bytes cut = WorkedExample();
  cut.resize(159);
  Bytes justFits = WorkedExample();
  justFits.resize(160);
  const Case cases[] = {
      {"no marker", Bytes(300, '.'),
       "The marker \"ICON_16BIT_V2\" was not found: this is not a picture container."},
      {"empty source", Bytes{},
       "The marker \"ICON_16BIT_V2\" was not found: this is not a picture container."},
      {"marker at 11", tooClose,
       "The marker \"ICON_16BIT_V2\" lies at position 11, closer than 12 bytes to the start: the "
       "container header before it is missing."},
      {"delta's last byte missing", cut,
       "The container header after the marker at position 100 runs past the end of the source "
       "(159 bytes)."},
  };
  for (const Case& c : cases) {
    try {
      ReadContainerHeader(c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  EXPECT_EQ(ReadContainerHeader(justFits).delta, 512);
}

// The source is cut at the exact end of the directory, 166 + 5 * 3 = 181, and then one byte
// shorter.
TEST(CheckDirectory, TheWholeDirectoryMustLieInsideTheSource) {
  Bytes bytes = WorkedExample();
  // pheader 3: five entries end at 181.
  EXPECT_EQ(CheckDirectory(ReadContainerHeader(Bytes(bytes.begin(), bytes.begin() + 181)),
                           Bytes(bytes.begin(), bytes.begin() + 181)),
            4);
  const Bytes cut(bytes.begin(), bytes.begin() + 180);
  try {
    CheckDirectory(ReadContainerHeader(cut), cut);
    FAIL() << "a directory past the end was accepted";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(),
              "The picture directory of 5 entries at position 166 runs past the end of the source "
              "(180 bytes).");
  }
  // A pheader so large that 2 * pheader wraps in 32 bits must not bring the directory back.
  for (const std::int32_t pheader : {0x7FFFFFFF, 0x40000000, 0x7FFFFFB0, 1000}) {
    // Made unsigned so that the shifts below split off plain bytes, lowest first.
    const auto v = static_cast<std::uint32_t>(pheader);
    Put(bytes, 140,
        {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    EXPECT_THROW(CheckDirectory(ReadContainerHeader(bytes), bytes), platform::Exception) << pheader;
  }
  // A negative pheader describes no pictures and needs no directory.
  Put(bytes, 140, {0xFF, 0xFF, 0xFF, 0xFF});
  // The count is pheader + 1, so -1 gives 0.
  EXPECT_EQ(CheckDirectory(ReadContainerHeader(bytes), bytes), 0);
}

TEST(PictureRecord, HoldsAPictureOnlyWhenWidthAndDataLieInside) {
  struct Case {
    std::int32_t start, length;
    bool holds;
  };
  const Case cases[] = {
      {612, 11, true}, {612, 10, false},
      {612, 0, false}, {612, -40, false},
      {11, 20, true},  {10, 20, false},
      {700, 20, true}, {700, 21, false},
      {-5, 20, false}, {INT32_MAX - 5, 20, false},
  };
  // A source of 720 bytes whose byte i is i % 251 (0x89 at 137, 0x78 at 120), with the two
  // entries 100 and 112 + length at its start and picbase chosen to put the data at `start`.
  Bytes source(720);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i % 251);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.length));
    Header header;
    header.offset = 0;
    header.picbase = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.start) - 112u);
    Put(source, 0, {100, 0, 0});
    Put(source, 3, {static_cast<std::uint8_t>(112 + c.length), 0, 0});
    const PictureRecord record = ReadPictureRecord(header, source, 0);
    EXPECT_EQ(record.dataStart, c.start);
    EXPECT_EQ(record.dataLength, c.length);
    EXPECT_EQ(record.holdsPicture, c.holds);
    if (!c.holds) continue;
    // The width byte 11 before the data, the kind by the first data byte, the data itself.
    const auto start = static_cast<std::size_t>(c.start);
    EXPECT_EQ(record.picture.width, source[start - 11]);
    EXPECT_EQ(record.picture.kind, KindOf(source[start]));
    EXPECT_EQ(record.picture.data.data(), source.data() + start);
    EXPECT_EQ(record.picture.data.size(), static_cast<std::size_t>(c.length));
  }
  EXPECT_EQ(KindOf(0x89), Kind::StoredPng);
  EXPECT_EQ(KindOf(0x78), Kind::PixelBlock);
  EXPECT_EQ(KindOf(0x00), Kind::Unknown);
  EXPECT_EQ(KindOf(0x79), Kind::Unknown);
}

// The file a picture leaves: a stored PNG's and a pixel block's end in ".png", anything else's
// in ".unkn".
TEST(PictureName, KindAndNameFollowTheFirstByteAndTheWidth) {
  struct Case {
    std::uint8_t width;
    std::int32_t start;
    std::uint8_t first;
    std::string name;
  };
  // The second number is the data's start in decimal, and a negative one keeps its sign, hence the
  // two dashes in "9--12.unkn". The width is written without padding, 0 included.
  const Case cases[] = {
      {32, 612, 0x89, "32-612.png"},  {32, 612, 0x78, "32-612.png"},
      {32, 612, 0x00, "32-612.unkn"}, {32, 612, 0x79, "32-612.unkn"},
      {0, 7, 0x78, "0-7.png"},        {255, 2147483647, 0x89, "255-2147483647.png"},
      {9, -12, 0x41, "9--12.unkn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameOf(c.width, c.start, KindOf(c.first)), c.name);
  }
}

TEST(ExtractionRun, NegativePheaderReportsTheHeaderAndWritesNothing) {
  TempDir dir;
  Bytes bytes = WorkedExample();
  Put(bytes, 140, {0xFF, 0xFF, 0xFF, 0xFF});
  const auto source = dir / "neg.raw";
  WriteFileBytes(source, bytes);
  platform::CreateImageFolder(dir / "neg_img");
  RecordingHost host;
  ExtractionRun(source, dir / "neg_img", host).Execute();
  ASSERT_EQ(host.lines.size(), 13u);
  EXPECT_EQ(host.lines[2], "0000008C: pheader: $FFFFFFFF -1");
  EXPECT_EQ(host.lines[4], "000000A0:  offset: $0000009E 158");
  EXPECT_EQ(host.lines[6], "Extracting data...");
  EXPECT_EQ(host.lines[7], "done...");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "neg_img"));
  EXPECT_EQ(host.opened.size(), 1u);
}

TEST(ExtractionRun, MissingSourceShowsTheMessageAndNothingElse) {
  TempDir dir;
  RecordingHost host;
  ExtractionRun({}, {}, host).Execute();  // "Start" before any "Browse"
  EXPECT_EQ(host.messages, std::vector<std::string>{"file not found!"});
  EXPECT_TRUE(host.lines.empty());
  EXPECT_TRUE(host.opened.empty());

  // A name typed into the dialog is accepted and its folder created.
  platform::CreateImageFolder(dir / "not there_img");
  ExtractionRun(dir / "not there.raw", dir / "not there_img", host).Execute();
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_TRUE(host.lines.empty());
}

// Files under /sys claim a size of a page and hold a few bytes: a read that comes up short.
TEST(LoadSourceFile, ReadThatComesUpShortIsAnErrorNotZeroFilledData) {
  const std::filesystem::path candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                                              "/sys/kernel/profiling", "/sys/kernel/uevent_seqnum"};
  for (const auto& path : candidates) {
    std::error_code error;
    // Passes over a path that is missing or claims another size. The error code keeps file_size
    // from throwing, so a system without these files reaches the skip at the end.
    if (std::filesystem::file_size(path, error) != 4096 || error) continue;
    RecordingHost host;
    try {
      LoadSourceFile(path, host);
      FAIL() << path << " was taken as whole";
    } catch (const platform::Exception& e) {
      const std::string message = e.Message();
      // Only the two ends of the message are compared, because the number of bytes read, between
      // them, depends on the file.
      EXPECT_TRUE(message.starts_with("The source could not be read whole: ")) << message;
      EXPECT_TRUE(message.ends_with(" of 4096 bytes were read. Was it changed meanwhile?"))
          << message;
    }
    EXPECT_TRUE(host.messages.empty());
    // One suitable file is enough; the other paths are there only as stand-bys.
    return;
  }
  GTEST_SKIP() << "no file under /sys that claims more bytes than it holds";
}

// A large source is read in pieces side by side: whole, each byte in its place; and one that
// shrank after it was opened comes up short by exactly what it lost, wherever that was.
TEST(ReadSourceFile, ALargeSourceReadInPiecesIsWholeOrShortByWhatItLost) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "large.raw";
  std::vector<std::uint8_t> bytes((std::size_t{40} << 20) + 12345);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  }
  testing::WriteFileBytes(path, bytes);
  {
    std::optional<platform::InputFile> file = platform::InputFile::Open(path);
    ASSERT_TRUE(file);
    const platform::ByteBuffer read = ReadSourceFile(*file);
    ASSERT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.data()));
  }
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  ASSERT_TRUE(file);
  std::filesystem::resize_file(path, (std::size_t{20} << 20) + 5);
  try {
    ReadSourceFile(*file);
    FAIL() << "a source that shrank was taken as whole";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(),
              "The source could not be read whole: " + std::to_string((std::size_t{20} << 20) + 5) +
                  " of " + std::to_string(bytes.size()) +
                  " bytes were read. Was it changed meanwhile?");
  }
}

}  // namespace
}  // namespace kelvane::extract

namespace kelvane::extract {
namespace {

// What a header read says of a source of `size` bytes: its lines, or the message it or the
// check of its directory failed with.
std::vector<std::string> HeaderOutcome(const std::function<Header()>& read, std::size_t size) {
  try {
    const Header header = read();
    CheckDirectory(header, size);
    return HeaderLines(header);
  } catch (const platform::Exception& e) {
    return {e.Message()};
  }
}

// A source read only where its pictures lie tells the same layout as the source read whole:
// the first marker wherever it lies (across the reads of the search and the pieces of its
// threads), a marker text before or after the header's, and no marker at all.
TEST(SourceReader, ReadsTheLayoutAsTheWholeSourceTellsIt) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string decoy = "ICON_16BIT_V2";
  struct Case {
    const char* what;
    std::int32_t marker;  // where the header's marker lies
    std::size_t decoyAt;  // where another marker text lies; 0: none
    bool noMarker = false;
  };
  const Case cases[] = {
      {"near the start", 100, 0},
      {"across two reads of the search", static_cast<std::int32_t>(kMiB - 5), 0},
      {"across two pieces", static_cast<std::int32_t>(16 * kMiB - 5), 0},
      {"with a marker text after it", static_cast<std::int32_t>(3 * kMiB), 20 * kMiB},
      {"after a marker text in another piece", static_cast<std::int32_t>(18 * kMiB), 2 * kMiB},
      {"with no marker at all", 100, 0, true},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    samples::ContainerLayout layout;
    layout.marker = c.marker;
    samples::Container built = samples::BuildContainer(samples::IconPack(3, 12, 0, 32), layout);
    if (c.decoyAt != 0) {
      built.bytes.resize(std::max(built.bytes.size(), c.decoyAt + 4096), 'z');
      std::copy(decoy.begin(), decoy.end(),
                built.bytes.begin() + static_cast<std::ptrdiff_t>(c.decoyAt));
    }
    if (c.noMarker) built.bytes[static_cast<std::size_t>(built.marker)] = 'X';
    const std::filesystem::path path = dir / "source.raw";
    WriteFileBytes(path, built.bytes);
    const std::vector<std::string> whole =
        HeaderOutcome([&] { return ReadContainerHeader(built.bytes); }, built.bytes.size());
    for (const unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(threads);
      std::optional<platform::InputFile> file = platform::InputFile::Open(path);
      ASSERT_TRUE(file);
      SourceReader reader(*file, threads);
      reader.ReadLayout();
      EXPECT_EQ(HeaderOutcome([&] { return reader.ReadHeader(); }, built.bytes.size()), whole);
      if (c.noMarker || c.decoyAt == 0) {
        EXPECT_EQ(reader.Whole(), c.noMarker);
      }
      if (whole.size() == 1) continue;
      // With the heads of its pictures read as well, each picture has the name the whole
      // source gives it.
      const Header header = ReadContainerHeader(built.bytes);
      const std::int64_t total = CheckDirectory(header, built.bytes.size());
      reader.ReadOnly(HeadRanges(reader, header, total));
      for (std::int32_t k = 0; k < total; ++k) {
        const PictureRecord partly = ReadPictureRecord(header, reader.Bytes(), k);
        const PictureRecord read = ReadPictureRecord(header, built.bytes, k);
        ASSERT_EQ(partly.holdsPicture, read.holdsPicture) << k;
        if (read.holdsPicture) {
          EXPECT_EQ(FileNameOf(partly), FileNameOf(read)) << k;
        }
      }
    }
  }
}

// Whether `ranges` hold every byte of [at, at + size).
bool Cover(const std::vector<SourceRange>& ranges, std::uint64_t at, std::uint64_t size) {
  for (const SourceRange& r : MergedRanges(ranges)) {
    if (r.at <= at && at + size <= r.at + r.size) return true;
  }
  return false;
}

// Of a picture found unchanged only the bytes that tell its width and kind are read, and all of
// every other picture: here the first picture's data holds the data of the unchanged others.
TEST(NeededRanges, AreEveryPictureMadeWholeAndTheHeadsOfThoseUnchanged) {
  const std::vector<std::uint8_t> area(4000, 'A');
  const samples::Container built = samples::BuildWithEntries(area, {0, 4000, 1, 4000, 2, 4000});
  const TempDir dir;
  WriteFileBytes(dir / "source.raw", built.bytes);
  std::optional<platform::InputFile> file = platform::InputFile::Open(dir / "source.raw");
  ASSERT_TRUE(file);
  SourceReader reader(*file, 1);
  reader.ReadLayout();
  const Header header = reader.ReadHeader();
  const auto start = [&](std::size_t k) { return static_cast<std::uint64_t>(built.dataStarts[k]); };
  for (const bool firstMade : {true, false}) {
    SCOPED_TRACE(firstMade ? "the first picture made" : "every picture unchanged");
    std::unordered_map<std::int64_t, std::string> unchanged = {{2, "b"}, {4, "c"}};
    if (!firstMade) unchanged.emplace(0, "a");
    const std::vector<SourceRange> needed = NeededRanges(reader, header, 5, unchanged);
    for (const std::size_t k : {0U, 2U, 4U}) {
      EXPECT_TRUE(Cover(needed, start(k) - 11, 1)) << k;  // its width
      EXPECT_TRUE(Cover(needed, start(k), 1)) << k;       // its kind
    }
    EXPECT_EQ(Cover(needed, start(0), 3988), firstMade);
    EXPECT_EQ(Cover(needed, start(4) + 1, 1), firstMade);
  }
}

// A reader asked for parts reads exactly those into place, whatever it read before them.
TEST(SourceReader, ReadsTheNeededPartsIntoPlace) {
  const TempDir dir;
  Bytes bytes((std::size_t{20} << 20) + 777);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
  }
  const std::filesystem::path path = dir / "parts.raw";
  WriteFileBytes(path, bytes);
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  ASSERT_TRUE(file);
  SourceReader reader(*file, 4);
  const std::vector<SourceRange> first = {{100, 50}, {(std::size_t{17} << 20), 3000}};
  reader.ReadOnly(first);
  // Overlapping what was read, past the end, and touching: each byte in its place.
  const std::vector<SourceRange> then = {
      {120, 100},
      {bytes.size() - 10, 1000},
      {5, 95},
      {0, 0},
      {(std::size_t{16} << 20) - 9, (std::size_t{1} << 20) + 20}};
  reader.ReadOnly(then);
  EXPECT_FALSE(reader.Whole());
  const std::span<const std::uint8_t> read = reader.Bytes();
  ASSERT_EQ(read.size(), bytes.size());
  for (const std::vector<SourceRange>* ranges : {&first, &then}) {
    for (const SourceRange& r : *ranges) {
      const std::size_t end = std::min<std::size_t>(bytes.size(), r.at + r.size);
      EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(r.at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(end),
                             read.begin() + static_cast<std::ptrdiff_t>(r.at)))
          << r.at << " + " << r.size;
    }
  }
  // What is left, read once the file shrank, comes up short where the file now ends (whatever
  // was read before, and whatever part is read).
  std::filesystem::resize_file(path, bytes.size() - 1000);
  try {
    reader.ReadAll();
    FAIL() << "a source that shrank was taken as whole";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(),
              "The source could not be read whole: " + std::to_string(bytes.size() - 1000) +
                  " of " + std::to_string(bytes.size()) +
                  " bytes were read. Was it changed meanwhile?");
  }
}

}  // namespace
}  // namespace kelvane::extract

namespace kelvane::extract {
namespace {

// A folder in memory that calls `touched` the first time one of its files is read.
class TouchedFolder final : public platform::PictureFolder {
 public:
  TouchedFolder(platform::MemoryFolder& inner, std::function<void()> touched)
      : inner_(inner), touched_(std::move(touched)) {}
  const std::filesystem::path& Path() const override { return inner_.Path(); }
  std::unique_ptr<platform::PendingFile> CreatePending(std::string_view name,
                                                       const platform::WriteLimits& l) override {
    return inner_.CreatePending(name, l);
  }
  std::optional<std::vector<std::uint8_t>> ReadExisting(std::string_view name,
                                                        std::uint64_t most) override {
    if (touched_) std::exchange(touched_, nullptr)();
    return inner_.ReadExisting(name, most);
  }
  std::optional<std::uint64_t> SizeOf(std::string_view name) override {
    return inner_.SizeOf(name);
  }
  std::vector<std::string> Names() override { return inner_.Names(); }
  bool Remove(std::string_view name) override { return inner_.Remove(name); }

 private:
  platform::MemoryFolder& inner_;
  std::function<void()> touched_;
};

// An update by the folder's manifest over a source changed while the folder's files are looked
// at (the picture's width, so its name): whatever it keeps or writes, no file holds bytes the
// source does not, and above all none of a part of the source never read.
TEST(UpdateByManifest, ASourceChangedMeanwhileGivesNoFileOfBytesNeverRead) {
  std::vector<std::uint8_t> area(12, 'r');
  area[1] = 20;  // the width
  Bytes data(std::size_t{3} << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 23);
  data[0] = 'Z';  // an unknown picture: its file is its data
  area.insert(area.end(), data.begin(), data.end());
  const samples::Container built =
      samples::BuildWithEntries(area, {0, static_cast<std::int32_t>(area.size())});
  const TempDir dir;
  const std::filesystem::path source = dir / "changing.raw";
  WriteFileBytes(source, built.bytes);
  const std::string name = "20-" + std::to_string(built.dataStarts[0]) + ".unkn";
  platform::MemoryFolder memory(dir / "changing_img");
  {
    const platform::WriteLimits limits;
    std::unique_ptr<platform::PendingFile> file = memory.CreatePending(name, limits);
    file->Write(data);
    file->Commit();
  }
  Entry before;
  before.fileName = name;
  before.bytes = data.size();
  before.digests.data = platform::Sha256Text(data);
  before.digests.file = before.digests.data;
  TouchedFolder folder(memory, [&] {
    std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(built.dataStarts[0] - 11);
    file.put(21);
  });
  RunOptions options;
  options.existing = ExistingFiles::Update;
  options.lastRun = [&](platform::PictureFolder&, std::int64_t) {
    return std::unordered_map<std::string, Entry>{{name, before}};
  };
  RecordingHost host;
  ExtractionRun run(source, dir / "changing_img", host, options);
  run.UseFolder(folder);
  try {
    run.Execute();
  } catch (const platform::Exception&) {
    // Failing, as changed meanwhile, would do as well.
  }
  for (const auto& [file, bytes] : memory.Files()) {
    EXPECT_TRUE(bytes == data) << file;
  }
}

}  // namespace
}  // namespace kelvane::extract
