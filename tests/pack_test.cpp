// Putting edited pictures back: an unedited extraction gives the container back byte for byte;
// random edits of every kind, in place and moved, extract again as they were made, and every
// untouched picture as it was; what cannot be packed is refused with the files named.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "extract/container.h"
#include "extract/run.h"
#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/packer.h"
#include "pack/png_decoder.h"
#include "platform/byte_budget.h"
#include "platform/picture_folder.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/png_check.h"

namespace kelvane::pack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::TempDir;

// Packs both ways, into a copy of the source and in a buffer of the source's own (as
// kelvane-pack does): the same container and report, or the same refusal.
Packed PackBothWays(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
                    const PackOptions& options = {}) {
  platform::ByteBuffer own =
      platform::ByteBuffer::ForBulkOverwrite(original.size(), std::size_t{1} << 24);
  std::copy(original.begin(), original.end(), own.data());
  std::optional<Packed> inOwn;
  std::string ownError = "no error";
  try {
    inOwn.emplace(Pack(std::move(own), files, options));
  } catch (const std::exception& e) {
    ownError = e.what();
  }
  try {
    Packed copied = Pack(original, files, options);
    EXPECT_TRUE(inOwn) << "in the source's buffer: " << ownError;
    if (inOwn) {
      EXPECT_TRUE(
          std::equal(copied.container.data(), copied.container.data() + copied.container.size(),
                     inOwn->container.data(), inOwn->container.data() + inOwn->container.size()))
          << "made in the source's buffer, the container differs";
      EXPECT_EQ(copied.report.layout, inOwn->report.layout);
      EXPECT_EQ(copied.report.changedPictures.size(), inOwn->report.changedPictures.size());
    }
    return copied;
  } catch (const std::exception& e) {
    EXPECT_EQ(ownError, e.what()) << "in the source's buffer";
    throw;
  }
}

// The files an extraction writes, by the index of their entry, and by name.
struct Extraction {
  std::map<std::int64_t, std::string> names;  // entries that wrote a file
  std::map<std::string, Bytes> files;
};

class ReportingHost final : public extract::RunHost {
 public:
  explicit ReportingHost(Extraction& into) : into_(into) {}
  void AppendLine(std::string_view) override {}
  void ShowMessage(std::string_view, std::string_view) override {}
  void OpenFolder(const fs::path&) override {}
  bool WantsEntryReports() const override { return true; }
  void EntryDone(const Entry& report) override {
    if (report.action == Action::Write) {
      into_.names[report.index] = report.fileName;
    }
  }

 private:
  Extraction& into_;
};

// What kelvane's own extraction makes of `container`, into a folder in memory.
Extraction Extract(const Bytes& container) {
  TempDir dir;
  testing::WriteFileBytes(dir / "c.raw", container);
  Extraction extraction;
  ReportingHost host(extraction);
  platform::MemoryFolder folder(dir / "c_img");
  extract::ExtractionRun run(dir / "c.raw", dir / "c_img", host);
  run.UseFolder(folder);
  run.Execute();
  extraction.files = folder.Files();
  return extraction;
}

std::vector<FolderFile> AsFolder(const std::map<std::string, Bytes>& files) {
  std::vector<FolderFile> folder;
  for (const auto& [name, bytes] : files) {
    folder.push_back({name, [bytes = bytes] { return bytes; }});
  }
  return folder;
}

// The pixels of an RGBA PNG file that kelvane wrote, as libpng reads them.
Bytes PixelsOf(const Bytes& png) {
  const testing::DecodedPng decoded = testing::DecodeWithLibpng(png);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  Bytes pixels;
  for (const auto& row : decoded.rows) pixels.insert(pixels.end(), row.begin(), row.end());
  return pixels;
}

// The zlib stream of `bytes` at `level`, as compress2 makes it.
Bytes Deflated(const Bytes& bytes, int level) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), level),
            Z_OK);
  out.resize(length);
  return out;
}

PackOptions OnThreads(unsigned jobs) {
  PackOptions options;
  options.jobs = jobs;
  return options;
}

std::vector<samples::SamplePicture> Sample() {
  return samples::SamplePack();
}

TEST(Pack, AnUneditedExtractionGivesTheContainerBack) {
  for (const auto& pictures : {Sample(), samples::IconPack(2, 40, 0, 128)}) {
    const Bytes container = samples::BuildContainer(pictures).bytes;
    Extraction extraction = Extract(container);
    const Packed packed = PackBothWays(container, AsFolder(extraction.files));
    EXPECT_TRUE(std::equal(container.begin(), container.end(), packed.container.data(),
                           packed.container.data() + packed.container.size()));
    EXPECT_EQ(packed.report.layout, PackLayout::Same);
    EXPECT_EQ(packed.report.unchanged, static_cast<std::int64_t>(extraction.files.size()));
    // Files that are missing keep their pictures too, and a file of the user's is left alone.
    for (auto it = extraction.files.begin(); it != extraction.files.end();) {
      it = std::next(it) == extraction.files.end() ? std::next(it) : extraction.files.erase(it);
    }
    extraction.files["notes.txt"] = {'h', 'i'};
    const Packed fewer = PackBothWays(container, AsFolder(extraction.files));
    EXPECT_EQ(fewer.report.layout, PackLayout::Same);
    EXPECT_EQ(fewer.report.ignored, std::vector<std::string>{"notes.txt"});
    EXPECT_GT(fewer.report.missing, 0);
  }
}

// An edit of one picture: the new file, and what extracting the new container must give.
struct Edit {
  Bytes file;
  Bytes expected;  // the pixels of a pixel block's file; the bytes of any other
};

Bytes RandomPixels(std::mt19937& random, std::uint32_t width, std::uint32_t height, bool flat,
                   bool opaque) {
  Bytes pixels(std::size_t{4} * width * height);
  const std::uint32_t colour = random();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>(flat ? colour >> (8 * (i % 4)) : random());
    if (opaque && i % 4 == 3) pixels[i] = 0xFF;
  }
  return pixels;
}

// A picture of the same size and kind with other content: `grow` makes it take more room than
// it did (noise, more bytes), else less (flat colour, fewer bytes).
Edit EditOf(std::mt19937& random, const output::Picture& picture, const Bytes& extracted,
            bool grow) {
  if (picture.kind == Kind::Unknown) {
    const std::size_t length = grow ? picture.data.size() + 50 + random() % 200
                                    : 11 + random() % (picture.data.size() - 10);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    bytes[0] = 0x41;
    return {bytes, bytes};
  }
  const ImageSize size = *PngSize(extracted);
  const bool opaque = random() % 3 == 0;
  const Bytes pixels = RandomPixels(random, size.width, size.height, !grow, opaque);
  testing::PngFormat format;
  format.colorType = opaque ? 2 : 6;
  format.bitDepth = random() % 2 == 0 ? 8 : 16;
  format.interlaced = random() % 3 == 0;
  Bytes file = testing::EncodeWithLibpng(pixels, size.width, size.height, format);
  if (picture.kind == Kind::StoredPng) return {file, file};
  return {file, pixels};
}

TEST(Pack, RandomEditsOfEveryKindExtractAsTheyWereMade) {
  int rounds = 0;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    for (const bool grow : {false, true}) {
      for (const bool sample : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (grow ? ", moved" : ", in place") +
                     (sample ? ", sample" : ", pack"));
        std::mt19937 random(seed * 7 + grow);
        const samples::Container built =
            samples::BuildContainer(sample ? Sample() : samples::IconPack(seed, 24, 0, 96));
        const Bytes& container = built.bytes;
        const Extraction before = Extract(container);
        const Header header = extract::ReadContainerHeader(container);
        std::map<std::string, Bytes> files = before.files;
        std::map<std::int64_t, Edit> edits;
        for (const auto& [index, name] : before.names) {
          const extract::PictureRecord record =
              extract::ReadPictureRecord(header, container, static_cast<std::int32_t>(index));
          const unsigned roll = random() % 100;
          if (roll < 50 || edits.empty()) {
            edits[index] = EditOf(random, record.picture, before.files.at(name), grow);
            files[name] = edits[index].file;
          } else if (roll < 65) {
            files.erase(name);  // a missing file keeps its picture
          }
        }
        const Packed packed = PackBothWays(container, AsFolder(files), OnThreads(1 + seed % 3));
        EXPECT_EQ(packed.report.layout, grow ? PackLayout::Moved : PackLayout::InPlace);
        const Bytes made(packed.container.data(),
                         packed.container.data() + packed.container.size());
        EXPECT_NE(made, container) << "an edit gave the container itself";

        const Extraction after = Extract(made);
        ASSERT_EQ(after.names.size(), before.names.size());
        const Header madeHeader = extract::ReadContainerHeader(made);
        for (const auto& [index, name] : before.names) {
          SCOPED_TRACE("entry " + std::to_string(index));
          const Bytes& file = after.files.at(after.names.at(index));
          const auto edit = edits.find(index);
          if (edit == edits.end()) {
            EXPECT_EQ(file, before.files.at(name));
          } else if (name.ends_with(".png") && edit->second.file != edit->second.expected) {
            EXPECT_EQ(PixelsOf(file), edit->second.expected);
          } else {
            EXPECT_EQ(file, edit->second.expected);
          }
          // Every record byte the extraction does not read is kept.
          const auto was =
              extract::ReadPictureRecord(header, container, static_cast<std::int32_t>(index));
          const auto now =
              extract::ReadPictureRecord(madeHeader, made, static_cast<std::int32_t>(index));
          EXPECT_TRUE(std::equal(container.begin() + was.dataStart - 12,
                                 container.begin() + was.dataStart,
                                 made.begin() + now.dataStart - 12));
        }
        ++rounds;
      }
    }
  }
  EXPECT_EQ(rounds, 16);
}

// The thing refused, and the words that must be in the message.
struct Refusal {
  const char* what;
  std::map<std::string, Bytes> files;
  std::string words;
};

TEST(Pack, RefusesWhatCannotBePackedAndNamesTheFiles) {
  const samples::Container built = samples::BuildContainer(Sample());
  const Extraction extraction = Extract(built.bytes);
  // The sample's first picture is a pixel block of 16 x 16, its ninth a stored PNG of 16 x 16,
  // its twelfth unknown bytes.
  const std::string block = extraction.names.at(0);
  const std::string stored = extraction.names.at(8);
  const std::string unknown = extraction.names.at(11);
  std::mt19937 random(5);
  const auto png = [&](std::uint32_t w, std::uint32_t h) {
    return testing::EncodeWithLibpng(RandomPixels(random, w, h, false, false), w, h);
  };
  Bytes damaged = png(16, 16);
  damaged.resize(damaged.size() / 2);
  const std::vector<Refusal> refusals{
      {"a block of another size",
       {{block, png(16, 17)}},
       block + ": its size is 16 x 16 in the container, and 16 x 17 here"},
      {"a stored PNG of another size", {{stored, png(17, 16)}}, stored + ": its size is 16 x 16"},
      {"a damaged PNG", {{block, damaged}}, block + ": it is no PNG file that can be read"},
      {"no PNG at all", {{block, Bytes(40, 'x')}}, block + ": it is no PNG file that can be read"},
      {"unknown bytes made a PNG",
       {{unknown, Bytes{0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}},
       unknown + ": its first byte would make it another kind of picture"},
      {"unknown bytes too short", {{unknown, Bytes{0x41, 1, 2}}}, unknown + ": it has 3 bytes"},
      {"a name of no entry",
       {{"16-12345.png", png(16, 16)}},
       "16-12345.png: no entry of the container"},
      {"the kind of another file",
       {{block.substr(0, block.size() - 4) + ".unkn", Bytes(20, 'u')}},
       "no entry of the container"},
      {"two names for one entry",
       {{block, png(16, 16)}, {"16-0" + block.substr(3), png(16, 16)}},
       "name the same entry"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    std::map<std::string, Bytes> files = extraction.files;
    for (const auto& [name, bytes] : r.files) files[name] = bytes;
    try {
      Pack(built.bytes, AsFolder(files));
      ADD_FAILURE() << "packed";
    } catch (const EPackError& e) {
      EXPECT_NE(e.Message().find(r.words), std::string::npos) << e.Message();
    }
  }

  // Containers whose layout a rewritten directory cannot keep.
  // One picture listed three times: the entries run back to its start between them.
  const Bytes backwards =
      samples::RepeatedPicture(
          samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 8, 8, 1)), 3)
          .bytes;
  try {
    Pack(backwards, {});
    ADD_FAILURE() << "packed a directory that runs backwards";
  } catch (const EPackError& e) {
    EXPECT_NE(e.Message().find("entries 1 and 2 run backwards"), std::string::npos) << e.Message();
  }
  const Bytes cut(built.bytes.begin(),
                  built.bytes.begin() + static_cast<long>(built.bytes.size() / 2));
  try {
    PackBothWays(cut, {});
    ADD_FAILURE() << "packed a container cut short";
  } catch (const EPackError& e) {
    EXPECT_NE(e.Message().find("does not lie inside it"), std::string::npos) << e.Message();
  }
}

// Any number of threads gives the same container, and the same first refusal.
TEST(Pack, SameOutcomeForAnyNumberOfThreads) {
  const Bytes container = samples::BuildContainer(samples::IconPack(9, 40, 0, 64)).bytes;
  const Extraction extraction = Extract(container);
  std::map<std::string, Bytes> files = extraction.files;
  std::mt19937 random(3);
  int edited = 0;
  std::vector<std::string> refusedNames;
  for (const auto& [index, name] : extraction.names) {
    if (!name.ends_with(".png") || ++edited % 3 != 0) continue;
    const ImageSize size = *PngSize(files[name]);
    files[name] = testing::EncodeWithLibpng(
        RandomPixels(random, size.width, size.height, true, false), size.width, size.height);
  }
  const Packed one = PackBothWays(container, AsFolder(files), OnThreads(1));
  for (const unsigned jobs : {2u, 5u}) {
    const Packed many = PackBothWays(container, AsFolder(files), OnThreads(jobs));
    EXPECT_TRUE(std::equal(one.container.data(), one.container.data() + one.container.size(),
                           many.container.data(), many.container.data() + many.container.size()));
  }
  // Two bad files: the first in directory order is the one named, whatever the threads.
  std::vector<std::string> names;
  for (const auto& [index, name] : extraction.names) names.push_back(name);
  files[names[3]] = Bytes(30, 'x');
  files[names[20]] = Bytes(30, 'x');
  for (const unsigned jobs : {1u, 2u, 5u}) {
    try {
      PackBothWays(container, AsFolder(files), OnThreads(jobs));
      ADD_FAILURE() << "packed";
    } catch (const EPackError& e) {
      EXPECT_TRUE(e.Message().starts_with(names[3] + ": ")) << e.Message();
    }
  }
}

// A pixel block too large to hold whole (past output::kWholeBlockLimit): unchanged, it is found
// so a piece at a time; edited, its new stream, made a piece at a time, is the one a single
// deflation of the new block gives, with the bytes past its last row and after its stream kept.
TEST(Pack, ALargeBlockIsComparedAndDeflatedAPieceAtATime) {
  constexpr int kWidth = 255;
  constexpr int kRows = 17000;
  samples::PixelBlock block{kWidth, kRows, Bytes(std::size_t{4} * kWidth * kRows)};
  for (std::size_t i = 0; i < block.bgra.size(); ++i) {
    block.bgra[i] = static_cast<std::uint8_t>((i / 4 % kWidth) + (i % 4) * 40 + i / 4 / kWidth);
  }
  const Bytes tail{1, 2, 3, 4, 5};  // past the last whole row
  block.bgra.insert(block.bgra.end(), tail.begin(), tail.end());
  const samples::SamplePicture picture = samples::CompressedPicture(block, 6, 3);
  ASSERT_GT(block.bgra.size(), static_cast<std::size_t>(output::kWholeBlockLimit));
  const Bytes container = samples::BuildContainer({picture}).bytes;
  const Extraction extraction = Extract(container);
  const std::string name = extraction.names.at(0);
  EXPECT_EQ(PackBothWays(container, AsFolder(extraction.files)).report.layout, PackLayout::Same);

  Bytes pixels = PixelsOf(extraction.files.at(name));
  pixels[0] ^= 0xFF;
  pixels[pixels.size() - 2] ^= 0x0F;
  std::map<std::string, Bytes> files{
      {name, testing::EncodeWithLibpng(pixels, kWidth, kRows, {6, 8, false})}};
  const Packed packed = PackBothWays(container, AsFolder(files));
  ASSERT_EQ(packed.report.changed.pngFromBlocks, 1);
  Bytes meant = pixels;
  output::SwapBlueAndRed(meant);
  meant.insert(meant.end(), tail.begin(), tail.end());
  // Deflated at the level the old stream's header names (6, zlib's default), or at 9 where that
  // no longer fits in the old area.
  Bytes stream = Deflated(meant, 6);
  if (stream.size() > picture.data.size() - 3) stream = Deflated(meant, 9);
  stream.insert(stream.end(), picture.data.end() - 3, picture.data.end());
  const std::span<const std::uint8_t> made(packed.container.data(), packed.container.size());
  const Header header = extract::ReadContainerHeader(made);
  const extract::PictureRecord record = extract::ReadPictureRecord(header, made, 0);
  EXPECT_TRUE(std::equal(record.picture.data.begin(), record.picture.data.end(), stream.begin(),
                         stream.end()));
  const Extraction again = Extract(Bytes(made.begin(), made.end()));
  EXPECT_EQ(PixelsOf(again.files.at(again.names.at(0))), pixels);
}

// What a pack looks into is charged to its budgets in directory order: the old block and the
// edited file of each pixel block, at 4 bytes a pixel, for the budget of inflated bytes; the
// files an extraction writes for the edited pictures, for the budget of output.
TEST(Pack, BudgetsAreChargedInDirectoryOrderWhateverTheThreads) {
  const Bytes container = samples::BuildContainer(Sample()).bytes;
  const Extraction extraction = Extract(container);
  // Two edited pixel blocks of the sample, 16 x 16 and 32 x 32, and nothing else.
  std::mt19937 random(11);
  std::map<std::string, Bytes> files;
  for (const std::size_t k : {0u, 2u}) {
    const std::string& name = extraction.names.at(static_cast<std::int64_t>(k));
    const ImageSize size = *PngSize(extraction.files.at(name));
    files[name] = testing::EncodeWithLibpng(
        RandomPixels(random, size.width, size.height, false, false), size.width, size.height);
  }
  const std::uint64_t both = 2 * (16 * 16 * 4) + 2 * (32 * 32 * 4);
  const auto outcome = [&](PackOptions options) {
    try {
      PackBothWays(container, AsFolder(files), options);
      return std::string("packed");
    } catch (const EPackError& e) {
      const auto budget = e.Budget();
      return (!budget                                           ? "no budget: "
              : *budget == platform::ByteBudget::Kind::Inflated ? "inflated: "
                                                                : "output: ") +
             e.Message();
    }
  };
  for (const unsigned jobs : {1u, 2u, 5u}) {
    SCOPED_TRACE(std::to_string(jobs) + " threads");
    PackOptions options = OnThreads(jobs);
    options.budgets.maxInflatedBytes = both;
    EXPECT_EQ(outcome(options), "packed");
    options.budgets.maxInflatedBytes = both - 1;
    EXPECT_EQ(outcome(options).rfind("inflated: " + extraction.names.at(2) + ": ", 0), 0u)
        << outcome(options);
    options.budgets.maxInflatedBytes = 1;
    EXPECT_EQ(outcome(options).rfind("inflated: " + extraction.names.at(0) + ": ", 0), 0u)
        << outcome(options);
    options.budgets.maxInflatedBytes = 0;  // no limit
    options.budgets.maxOutputBytes = 1;
    EXPECT_EQ(outcome(options).rfind("output: " + extraction.names.at(0) + ": ", 0), 0u)
        << outcome(options);
    options.budgets.maxOutputBytes = 0;
    EXPECT_EQ(outcome(options), "packed");
  }
}

// A picture area that lies before the header: an edited picture that holds the marker, written
// there, would be found before the container's own, so the pictures go to the end of the file.
// Edited pixels that the level an old stream's header names deflates longer than the old
// stream, so that the pictures would no longer fit in the old area, are deflated again at the
// strongest level and stay in place.
TEST(Pack, APictureThatWouldNoLongerFitIsDeflatedAgainAtTheStrongestLevel) {
  // A picture and an edit of it (its colours turned over) whose stream at level 6 is longer
  // than the picture's own, and at level 9 no longer.
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const samples::PixelBlock block =
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 48, 48, seed);
    Bytes edited = block.bgra;
    for (std::size_t i = 0; i < edited.size(); ++i) {
      if (i % 4 != 3) edited[i] = static_cast<std::uint8_t>(255 - edited[i]);
    }
    const std::size_t old = Deflated(block.bgra, 6).size();
    const Bytes best = Deflated(edited, 9);
    if (Deflated(edited, 6).size() <= old || best.size() > old) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const samples::SamplePicture picture = samples::CompressedPicture(block, 6);
    const Bytes container = samples::BuildContainer({picture}).bytes;
    const Extraction extraction = Extract(container);
    Bytes rgba = edited;
    output::SwapBlueAndRed(rgba);
    const std::string name = extraction.names.at(0);
    const Packed packed = PackBothWays(
        container, AsFolder({{name, testing::EncodeWithLibpng(rgba, 48, 48, {6, 8, false})}}));
    EXPECT_EQ(packed.report.layout, PackLayout::InPlace);
    const std::span<const std::uint8_t> made(packed.container.data(), packed.container.size());
    const extract::PictureRecord record =
        extract::ReadPictureRecord(extract::ReadContainerHeader(made), made, 0);
    EXPECT_TRUE(std::equal(record.picture.data.begin(), record.picture.data.end(), best.begin(),
                           best.end()));
    return;
  }
  FAIL() << "no picture of the kind this test needs";
}

TEST(Pack, AMarkerInTheNewPicturesMovesThemPastTheHeader) {
  constexpr std::int32_t kArea = 16;
  constexpr std::int32_t kMarker = 200;
  Bytes container(kMarker + 60 + 6 + 8, 0);
  const Bytes unknown(40, 'A');
  container[kArea + 1] = 40;  // the width byte
  std::copy(unknown.begin(), unknown.end(), container.begin() + kArea + 12);
  const std::string_view marker = "ICON_16BIT_V2";
  std::copy(marker.begin(), marker.end(), container.begin() + kMarker);
  const std::int32_t delta = kArea - (kMarker - 12);
  for (int i = 0; i < 4; ++i) {
    container[kMarker + 56 + i] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(delta) >> (8 * i));
  }
  container[kMarker + 60 + 3] = 12 + 40;  // entry 1; entry 0 and pheader are 0
  const Extraction extraction = Extract(container);
  ASSERT_EQ(extraction.names.size(), 1u);
  Bytes edited = unknown;
  std::copy(marker.begin(), marker.end(), edited.begin() + 5);
  const Packed packed = PackBothWays(container, AsFolder({{extraction.names.at(0), edited}}));
  EXPECT_EQ(packed.report.layout, PackLayout::Moved);
  const Extraction again =
      Extract(Bytes(packed.container.data(), packed.container.data() + packed.container.size()));
  ASSERT_EQ(again.files.size(), 1u);
  EXPECT_EQ(again.files.begin()->second, edited);
}

}  // namespace
}  // namespace kelvane::pack
