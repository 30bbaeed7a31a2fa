// kelvane-extract end to end, on containers made by our generator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/json_lines.h"
#include "support/run_log.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kelvane::samples::BuildContainer;
using kelvane::samples::CompressedPicture;
using kelvane::samples::Container;
using kelvane::samples::MakePicture;
using kelvane::samples::PictureKind;
using kelvane::samples::PictureStyle;
using kelvane::samples::PixelBlock;
using kelvane::samples::SamplePicture;
using kelvane::samples::StoredPngPicture;
using kelvane::samples::UnknownPicture;
using kelvane::testing::ClosingLog;
using kelvane::testing::ExpectPngShows;
using kelvane::testing::FileNames;
using kelvane::testing::HeaderLog;
using kelvane::testing::MakeStandInOpener;
using kelvane::testing::OutputName;
using kelvane::testing::ProcessResult;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RunExtractor;
using kelvane::testing::TempDir;
using kelvane::testing::WaitForFile;
using kelvane::testing::WithPathFirst;
using kelvane::testing::WriteFileBytes;
namespace fs = std::filesystem;

// Ends each line with a newline, the last one too, so the result can be compared with the
// program's whole output. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Gives a square icon drawn from the seed. The tests pass different seeds within a pack, to keep
// its pictures apart.
PixelBlock Icon(int size, std::uint32_t seed) {
  return MakePicture(PictureStyle::Icon, size, size, seed);
}

// A pack with every kind of picture and every way a single entry can fail.
struct Fixture {
  // The three vectors run in parallel: index k means the same directory entry in each of them, and
  // in the container's dataStarts as well. Entries go in through the add lambda in MixedPack,
  // which grows all three together.
  std::vector<SamplePicture> pictures;
  std::vector<bool> skipped;  // gets the skip line
  std::vector<bool> noFile;   // inflates to nothing: no file, no line
};

// Builds 11 entries, of which 3 are skipped and 1 inflates to nothing, so a run over them writes 7
// files. FullRunWritesEveryPictureAndLogsExactly spells out the 3 in the error text it expects, so
// a new skipped entry here means a new number there.
Fixture MixedPack() {
  Fixture f;
  const auto add = [&](SamplePicture p, bool skip = false, bool none = false) {
    f.pictures.push_back(std::move(p));
    f.skipped.push_back(skip);
    f.noFile.push_back(none);
  };
  add(CompressedPicture(Icon(16, 1)));
  add(StoredPngPicture(Icon(24, 2)));
  add(UnknownPicture(Bytes{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 7));
  // A row of 20 pixels takes 80 bytes at four bytes a pixel. The 11 bytes added below are too few
  // for another row, so the block ends in the middle of one and the entry must still give a
  // picture.
  PixelBlock ragged = Icon(20, 3);
  ragged.bgra.insert(ragged.bgra.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});  // part of a row
  add(CompressedPicture(ragged, 9, 5));           // and bytes after the stream
  // With the 11-byte entry further down, this pins both sides of the size limit: 10 bytes are
  // skipped with a log line, 11 bytes are saved.
  add(UnknownPicture(Bytes(10, 0x41), 3), true);  // 10 bytes: skipped
  add(CompressedPicture(Icon(255, 4)));
  // The data stays a good stream and just the width is spoiled, so the skip can come from nothing
  // but the zero width.
  SamplePicture zeroWidth = CompressedPicture(Icon(8, 5));
  zeroWidth.width = 0;
  add(zeroWidth, true);
  // 8 by 8 pixels inflate to 256 bytes, while one row of 100 pixels needs 400. The stream itself
  // is sound, so this is a skip and not the fatal error that a broken stream gives.
  SamplePicture shortBlock = CompressedPicture(Icon(8, 6));
  shortBlock.width = 100;  // 256 bytes hold no row of 100 pixels
  add(shortBlock, true);
  add(UnknownPicture(Bytes(11, 0xEE), 255));  // 11 bytes: saved
  // A block of no rows compresses to a valid stream that inflates to zero bytes. This is the one
  // entry that leaves no trace at all: no file, and no skip line either.
  SamplePicture empty = CompressedPicture(PixelBlock{1, 0, {}});
  // A zlib stream of nothing can be as short as 8 bytes, which the 10-byte limit would skip before
  // it was inflated. Six zero bytes after it bring it to 14, so the entry gets as far as the empty
  // result.
  empty.data.resize(empty.data.size() + 6, 0);
  add(empty, false, true);
  add(StoredPngPicture(Icon(1, 7)));
  return f;
}

// Compares the whole of the output, the error text and the list of files for equality, so an extra
// line or a stray file fails the test just as a missing one does.
TEST(ExtractCli, FullRunWritesEveryPictureAndLogsExactly) {
  TempDir dir;
  const Fixture f = MixedPack();
  const Container c = BuildContainer(f.pictures);
  const auto source = dir / "pack.raw";
  WriteFileBytes(source, c.bytes);
  const auto folder = dir / "pack_img";

  const ProcessResult run = RunExtractor({source.string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "kelvane-extract: " + source.string() + ": 3 pictures skipped\n");
  // The expected log is put together in the order the program prints it: the header, a line for
  // each skipped entry, then the closing lines. All the skip lines read alike, so their number is
  // what is checked.
  std::vector<std::string> expected = HeaderLog(c);
  std::set<std::string> names;
  for (std::size_t k = 0; k < f.pictures.size(); ++k) {
    // Compared letter for letter with what the program prints, so the spelling here has to stay
    // the same as the program's.
    if (f.skipped[k]) expected.push_back("1 picture skiped due error");
    // A file's name depends on where the picture's data starts in the container, which is why the
    // names can be worked out only after BuildContainer has laid it out.
    if (!f.skipped[k] && !f.noFile[k]) names.insert(OutputName(f.pictures[k], c.dataStarts[k]));
  }
  for (const auto& line : ClosingLog(folder)) expected.push_back(line);
  EXPECT_EQ(run.out, Joined(expected));
  EXPECT_EQ(FileNames(folder), names);

  for (std::size_t k = 0; k < f.pictures.size(); ++k) {
    const SamplePicture& p = f.pictures[k];
    if (f.skipped[k] || f.noFile[k]) continue;
    const auto path = folder / OutputName(p, c.dataStarts[k]);
    // Compressed pictures are encoded anew as PNG, so they are compared by the pixels they show.
    // The bytes of the file may differ with the encoder.
    if (p.kind == PictureKind::Compressed) {
      ExpectPngShows(path, p.pixels);
    } else {
      EXPECT_EQ(ReadFileBytes(path), p.data) << path;  // stored: byte for byte
    }
  }
}

// Spoils both files between two runs over the same container and expects the second run to restore
// them, with the same log and no further files beside them.
TEST(ExtractCli, SecondRunReplacesTheFilesOfTheFirst) {
  TempDir dir;
  const std::vector<SamplePicture> pictures{CompressedPicture(Icon(32, 8)),
                                            StoredPngPicture(Icon(16, 9))};
  const Container c = BuildContainer(pictures);
  const auto source = dir / "twice.raw";
  WriteFileBytes(source, c.bytes);
  const ProcessResult first = RunExtractor({source.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto png = dir / "twice_img" / OutputName(pictures[0], c.dataStarts[0]);
  const auto stored = dir / "twice_img" / OutputName(pictures[1], c.dataStarts[1]);
  // Read before the file is overwritten below. The PNG is the encoder's own work, so the first
  // run's bytes are the only reference for it; the stored picture is compared with its source data
  // instead.
  const Bytes firstPng = ReadFileBytes(png);
  { std::ofstream(png) << std::string(300000, 'x'); }
  { std::ofstream(stored) << std::string(300000, 'y'); }
  // Both files now hold 300000 bytes of filler, far more than the 4096 and 1024 bytes of raw
  // pixels in the two pictures. Writing over them without cutting them to length would leave a
  // tail and fail the comparisons.
  const ProcessResult second = RunExtractor({source.string()});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(ReadFileBytes(png), firstPng);
  EXPECT_EQ(ReadFileBytes(stored), pictures[1].data);
  EXPECT_EQ(FileNames(dir / "twice_img").size(), 2u);
}

TEST(ExtractCli, BrokenStreamEndsTheRunAndKeepsEarlierFiles) {
  TempDir dir;
  SamplePicture broken = CompressedPicture(Icon(32, 10));
  broken.data.resize(broken.data.size() - 9);  // cut short
  const std::vector<SamplePicture> pictures{StoredPngPicture(Icon(16, 11)),
                                            CompressedPicture(Icon(24, 12)), broken,
                                            CompressedPicture(Icon(16, 13))};
  const Container c = BuildContainer(pictures);
  const auto source = dir / "broken.raw";
  WriteFileBytes(source, c.bytes);
  const ProcessResult run = RunExtractor({source.string()});
  EXPECT_EQ(run.exitCode, 1);
  // The specified message, then where the picture is and what zlib found.
  EXPECT_EQ(run.err, "kelvane-extract: " + source.string() + ": error (entry 2 at " +
                         std::to_string(c.dataStarts[2]) +
                         ", width 32: the compressed data ends early)\n");
  EXPECT_EQ(run.out, Joined(HeaderLog(c)));  // no closing line
  EXPECT_EQ(FileNames(dir / "broken_img"),
            (std::set<std::string>{OutputName(pictures[0], c.dataStarts[0]),
                                   OutputName(pictures[1], c.dataStarts[1])}));
  // Its summary record: what was written before the end, the message alone, and where and why
  // the run ended.
  const ProcessResult json = RunExtractor({"--json", source.string()});
  const std::vector<nlohmann::json> records = kelvane::testing::JsonLines(json.out);
  ASSERT_EQ(records.size(), 5u) << json.out;
  const nlohmann::json& summary = records.back();
  EXPECT_EQ(summary["completed"], false);
  EXPECT_EQ(summary["written"], (nlohmann::json{{"block", 1}, {"png", 1}, {"unknown", 0}}));
  EXPECT_EQ(summary["bytes"],
            fs::file_size(dir / "broken_img" / OutputName(pictures[0], c.dataStarts[0])) +
                fs::file_size(dir / "broken_img" / OutputName(pictures[1], c.dataStarts[1])));
  EXPECT_EQ(summary["error"], "error");
  EXPECT_EQ(summary["reason"], "the compressed data ends early");
  EXPECT_EQ(summary["ends_at"], (nlohmann::json{{"index", 2},
                                                {"start", c.dataStarts[2]},
                                                {"reason", "the compressed data ends early"}}));
  EXPECT_EQ(records[3]["action"], "fail");
}

TEST(ExtractCli, ContainersWithoutAUsableHeaderFailPlainlyAndWriteNothing) {
  struct Case {
    const char* shape;
    std::string message;
    bool headerLogged;  // the header is reported before the directory is found wanting
  };
  const Case cases[] = {
      {"no-marker", "The marker \"ICON_16BIT_V2\" was not found: this is not a picture container.",
       false},
      {"marker-at-start-only",
       "The marker \"ICON_16BIT_V2\" was not found: this is not a picture container.", false},
      {"marker-too-close",
       "The marker \"ICON_16BIT_V2\" lies at position 8, closer than 12 bytes to the start: the "
       "container "
       "header before it is missing.",
       false},
      {"header-past-end",
       "The container header after the marker at position 100 runs past the end of the "
       "source (150 bytes).",
       false},
      {"directory-past-end",
       "The picture directory of 1000002 entries at position 2000160 runs past the end "
       "of the source",
       true},
      // The position the log gives (offset: 158), then the sum past 32 bits.
      {"huge-pheader",
       "The picture directory of 2147483649 entries at position 158 (4294967454, before the sum "
       "of the header's fields wraps at 32 bits) runs past the end of the source",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    TempDir dir;
    const auto source = dir / "bad.raw";
    WriteFileBytes(source, kelvane::samples::BrokenShape(c.shape, 1));
    const ProcessResult run = RunExtractor({source.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("kelvane-extract: " + source.string() + ": " + c.message, 0), 0u)
        << run.err;
    EXPECT_EQ(run.out.find("Extracting data...") != std::string::npos, c.headerLogged) << run.out;
    EXPECT_EQ(run.out.find("done..."), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "bad_img")) << "the folder made for a failed run stays";
    if (c.headerLogged) {
      // The JSON records say as many entries as each other: those the header describes.
      const auto records = testing::JsonLines(RunExtractor({"--json", source.string()}).out);
      EXPECT_EQ(records.front()["entries"], records.back()["entries"]);
    }
  }
}

// The run goes on past entries that hold no picture. Pictures outside the source are damage: the
// run goes on all the same, and fails at its end.
TEST(ExtractCli, EntriesThatCannotHoldAPictureAreSkippedAndTheRunGoesOn) {
  for (const char* shape :
       {"picture-outside", "entries-out-of-order", "zero-width", "short-block", "tiny-entries"}) {
    SCOPED_TRACE(shape);
    TempDir dir;
    const auto source = dir / "skip.raw";
    WriteFileBytes(source, kelvane::samples::BrokenShape(shape, 1));
    const ProcessResult run = RunExtractor({source.string()});
    // Of these shapes just this one has pictures past the end of the source. The others are skips,
    // which leave the exit status at 0.
    const bool damaged = std::string(shape) == "picture-outside";
    EXPECT_EQ(run.exitCode, damaged ? 1 : 0) << run.err;
    // Comparing the search result with the flag checks both ways: the message must be there for
    // the damaged container and must be absent for the others.
    EXPECT_EQ(run.err.find("the container is cut short: 2 pictures lie past its end") !=
                  std::string::npos,
              damaged)
        << run.err;
    EXPECT_NE(run.out.find("1 picture skiped due error\n"), std::string::npos);
    // The closing line shows that the run reached its end, for the damaged container too, although
    // that one exits with 1.
    EXPECT_NE(run.out.find("Path to images: "), std::string::npos);
  }
}

// The source is looked at before its folder is made: in a folder that is missing it is "file not
// found!" as with --list, and nothing is made.
TEST(ExtractCli, ASourceInAMissingFolderIsNotFound) {
  TempDir dir;
  const std::string source = (dir / "nowhere" / "a.raw").string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{source},
                                               {"--list", source},
                                               {"-C", (dir / "out").string(), source}}) {
    const ProcessResult run = RunExtractor(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvane-extract: " + source + ": file not found!\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(ExtractCli, EachSourceIsReportedAndTheNextOneTaken) {
  TempDir dir;
  const auto good = dir / "good.raw";
  WriteFileBytes(good, BuildContainer({CompressedPicture(Icon(16, 14))}).bytes);
  fs::create_directory(dir / "folder.raw");
  WriteFileBytes(dir / "clash.raw", ReadFileBytes(good));
  { std::ofstream(dir / "clash_img") << "a file where the folder should be"; }
  const auto missing = (dir / "missing.raw").string();
  const ProcessResult run = RunExtractor(
      {missing, (dir / "folder.raw").string(), (dir / "clash.raw").string(), good.string()});
  EXPECT_EQ(run.exitCode, 1);
#ifdef _WIN32
  // On Windows a folder does not open as a file: it is a source that cannot be opened.
  const std::string folderMessage = "file not found!";
#else
  // Elsewhere it opens, and is no file to read: the same message, and why.
  const std::string folderMessage = "file not found! (it is a folder, a device or a pipe)";
#endif
  EXPECT_EQ(run.err, "kelvane-extract: " + missing +
                         ": file not found!\n"
                         "kelvane-extract: " +
                         (dir / "folder.raw").string() + ": " + folderMessage +
                         "\n"
                         "kelvane-extract: " +
                         (dir / "clash.raw").string() + ": " + (dir / "clash_img").string() + " (" +
                         testing::FileInTheWayReason() +
                         ")\n"
                         // With several, the last line tells how many failed, and which.
                         "kelvane-extract: 4 containers, 3 failed: " +
                         missing + ", " + (dir / "folder.raw").string() + ", " +
                         (dir / "clash.raw").string() + "\n");
  // A heading before each container's log, as head and tail give with several files.
  EXPECT_TRUE(run.out.starts_with("==> " + missing + " <==\n\n==> ")) << run.out;
  EXPECT_NE(run.out.find("\n\n==> " + good.string() + " <==\n00000058:    base: $00001000 4096\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("Path to images: " + (dir / "good_img").string() + "\n"));
  EXPECT_EQ(FileNames(dir / "good_img").size(), 1u);
#ifndef _WIN32
  // Its JSON summary gives the message and, apart from it, why, whatever is done with it.
  for (const char* mode : {"--json", "--list", "--test"}) {
    SCOPED_TRACE(mode);
    const ProcessResult json = RunExtractor({"--json", mode, (dir / "folder.raw").string()});
    const std::vector<nlohmann::json> records = kelvane::testing::JsonLines(json.out);
    ASSERT_EQ(records.size(), 2u) << json.out;
    EXPECT_EQ(records[1]["error"], "file not found!");
    EXPECT_EQ(records[1]["reason"], "it is a folder, a device or a pipe");
  }
#endif
}

// 2147483648 is 2^31, one more than the largest signed 32-bit number, so this is the smallest size
// to be refused. The file has no marker, so an extractor that went on to search it would report
// that instead.
TEST(ExtractCli, SourceLargerThanA32BitSizeIsRefusedWithoutReadingIt) {
  TempDir dir;
  const auto source = dir / "huge.raw";
  { std::ofstream(source) << "x"; }
  fs::resize_file(source, 2147483648ull);  // sparse: takes no disk space
  const ProcessResult run = RunExtractor({source.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "kelvane-extract: " + source.string() +
                ": The source is too large: 2147483648 bytes, and a container can hold at most "
                "2147483647.\n");
}

TEST(ExtractCli, StoredPictureThatCannotBeWrittenEndsTheRun) {
  TempDir dir;
  const std::vector<SamplePicture> pictures{UnknownPicture(Bytes(40, 0x11), 5),
                                            UnknownPicture(Bytes(40, 0x22), 6)};
  const Container c = BuildContainer(pictures);
  const auto source = dir / "blocked.raw";
  WriteFileBytes(source, c.bytes);
  // Takes the second picture's file name for a folder, so that file cannot be created. The call
  // makes blocked_img on the way, so the run finds its image folder already there.
  fs::create_directories(dir / "blocked_img" / OutputName(pictures[1], c.dataStarts[1]));
  const ProcessResult run = RunExtractor({source.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "kelvane-extract: " + source.string() + ": Cannot create file " +
                         (dir / "blocked_img" / OutputName(pictures[1], c.dataStarts[1])).string() +
                         " (" + testing::FolderInTheWayReason() + ")\n");
  // The first picture was written before the failure and must stay whole.
  EXPECT_EQ(ReadFileBytes(dir / "blocked_img" / OutputName(pictures[0], c.dataStarts[0])),
            pictures[0].data);
}

// Every option in its long and short form, the version, and the one-line usage error, through
// the program itself.
TEST(ExtractCli, OptionsHelpVersionAndUsageErrors) {
  TempDir dir;
  const PixelBlock icon = Icon(16, 15);
  const Container pack = BuildContainer({CompressedPicture(icon)});
  WriteFileBytes(dir / "q.raw", pack.bytes);
  // A name that looks like an option. The cases below give it twice: after "--" it is taken as a
  // source, and without that it is refused as unknown option -x.
  WriteFileBytes(dir / "-x.raw", pack.bytes);
  const std::string source = (dir / "q.raw").string();
  const std::string tryHelp = "Try 'kelvane-extract --help' for more information.\n";
  // What standard output should hold. Empty serves both for quiet runs that extract and for usage
  // errors that do not, so the exit code is needed to tell these apart.
  enum class Out { Empty, Help, Version, Log };
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    Out out;
    std::string err;
  };
  // Usage errors exit with 2, where a failed extraction gives 1, and leave standard output empty.
  const Case cases[] = {
      {{"--help"}, 0, Out::Help, ""},
      {{"-h"}, 0, Out::Help, ""},
      {{"--version"}, 0, Out::Version, ""},
      {{"-V"}, 0, Out::Version, ""},
      {{"--quiet", source}, 0, Out::Empty, ""},
      {{"-q", source}, 0, Out::Empty, ""},
      {{"--jobs", "1", source}, 0, Out::Log, ""},
      {{"-j2", "--strict", "--wait", source}, 0, Out::Log, ""},
      {{"--max-output=1000000", source}, 0, Out::Log, ""},
      {{"--", "-x.raw"}, 0, Out::Log, ""},
      {{"-x.raw"}, 2, Out::Empty, "kelvane-extract: unknown option -x\n" + tryHelp},
      {{"--frobnicate", source},
       2,
       Out::Empty,
       "kelvane-extract: unknown option --frobnicate\n" + tryHelp},
      {{}, 2, Out::Empty, "kelvane-extract: no SOURCE given\n" + tryHelp},
      {{source, "-j"}, 2, Out::Empty, "kelvane-extract: option -j needs a value\n" + tryHelp},
  };
  testing::ProcessOptions inDir;
  // The -x.raw cases use a relative name, which is found only from this folder.
  inDir.workingDirectory = dir.Path();
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& arg : c.args) what += arg + " ";
    SCOPED_TRACE(what);
    // Both image folders go before each case, or the check at the end of the loop would see what
    // an earlier case wrote.
    fs::remove_all(dir / "q_img");
    fs::remove_all(dir / "-x_img");
    const ProcessResult run = RunExtractor(c.args, inDir);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.err);
    switch (c.out) {
      case Out::Empty:
        EXPECT_EQ(run.out, "");
        break;
      case Out::Help:
        EXPECT_TRUE(run.out.starts_with("Usage: kelvane-extract [OPTION]... SOURCE...\n"))
            << run.out;
        break;
      case Out::Version:
        EXPECT_TRUE(run.out.starts_with("kelvane-extract (kelvane) " KELVANE_VERSION "\n"))
            << run.out;
        EXPECT_NE(run.out.find("\nLicense MIT: "), std::string::npos) << run.out;
        break;
      case Out::Log:
        // Checks the header alone, which is the same for q.raw and -x.raw because they hold the
        // same bytes. The closing lines name the image folder and so differ between the two.
        EXPECT_TRUE(run.out.starts_with(Joined(HeaderLog(pack)))) << run.out;
        break;
    }
    // Quiet runs count as extracting: they print nothing but still write their files. Help,
    // version and usage errors must create no folder.
    const bool extracted = c.exitCode == 0 && c.out != Out::Help && c.out != Out::Version;
    EXPECT_EQ(fs::exists(dir / "q_img") || fs::exists(dir / "-x_img"), extracted);
  }
}

// The committed sample, run as a user runs it (by a relative name, in its folder), gives the
// committed log; the package check runs the installed program on the same pair.
TEST(ExtractCli, SampleGivesItsCommittedLog) {
  const fs::path samples = fs::path(KELVANE_SOURCE_DIR) / "samples";
  TempDir dir;
  // The sample is copied out because the image folder is made beside its source, which would
  // otherwise be the source tree.
  fs::copy_file(samples / "icons.raw", dir / "icons.raw");
  testing::ProcessOptions inDir;
  inDir.workingDirectory = dir.Path();
  // The log ends with the path to the images, built from the source's name as given. An absolute
  // name would put the temporary folder into it, and the log could not match the committed one.
  const ProcessResult run = RunExtractor({"icons.raw"}, inDir);
  EXPECT_EQ(run.exitCode, 0);
  const Bytes log = ReadFileBytes(samples / "icons.log");
  EXPECT_EQ(run.out, std::string(log.begin(), log.end()));
  EXPECT_EQ(run.err, "kelvane-extract: icons.raw: 1 picture skipped\n");
  EXPECT_EQ(FileNames(dir / "icons_img").size(), 13u);
}

TEST(ExtractCli, OpenPassesTheFolderAsOneArgument) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows opens folders through its shell, with no stand-in to record it";
#else
  TempDir dir;
  const auto record = dir / "opened";
  const auto bin = MakeStandInOpener(dir / "bin", record);
  // A space, a semicolon, a command substitution and quotes: passed through a shell, this name
  // would be split or would run touch. The record must show it as a single argument, unchanged.
  const auto source = dir / "a b;$(touch pwned) 'q'.raw";
  WriteFileBytes(source, BuildContainer({CompressedPicture(Icon(16, 16))}).bytes);

  const ProcessResult without = RunExtractor({source.string()}, WithPathFirst(bin));
  EXPECT_EQ(without.exitCode, 0) << without.err;
  // The opener may still be at work when the extractor has exited, so its record is given time to
  // appear before its absence counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record)) << "the folder was opened without --open";

  for (const char* open : {"--open", "-o"}) {
    SCOPED_TRACE(open);
    const ProcessResult with = RunExtractor({open, source.string()}, WithPathFirst(bin));
    EXPECT_EQ(with.exitCode, 0) << with.err;
    EXPECT_EQ(WaitForFile(record), "1\n" + (dir / "a b;$(touch pwned) 'q'_img").string() + "\n");
    // Without this, WaitForFile would find the old record at once in the next run, and an opener
    // that never started would go unnoticed.
    fs::remove(record);
  }
  // The file would appear in the folder of whichever process ran the touch, so both this program's
  // own working folder and the temporary one are looked at.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  // With --gallery, --open opens the page instead of the folder.
  const ProcessResult page = RunExtractor({"-o", "--gallery", source.string()}, WithPathFirst(bin));
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(WaitForFile(record),
            "1\n" + (dir / "a b;$(touch pwned) 'q'_img" / "index.html").string() + "\n");
#endif
}

// The gallery page goes into the image folder only when asked for, beside exactly the pictures
// a run writes; it names each of them, and the container's name as text.
TEST(ExtractCli, GalleryPageIsWrittenOnlyWhenAskedFor) {
  TempDir dir;
  const std::vector<SamplePicture> pictures = samples::SamplePack();
  const Container c = BuildContainer(pictures);
#ifdef _WIN32
  const std::string name = "a & 'c'";  // Windows takes no < or > in a name
  const std::string shown = "a &amp; &#39;c&#39;";
#else
  // Holds the characters that HTML gives a meaning to. The page must show them as the entities in
  // the string below.
  const std::string name = "a <b> & 'c'";
  const std::string shown = "a &lt;b&gt; &amp; &#39;c&#39;";
#endif
  const auto source = dir / (name + ".raw");
  WriteFileBytes(source, c.bytes);
  std::set<std::string> names;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    // Follows the size limit that MixedPack pins down: data of 10 bytes or less is skipped and
    // gets no file.
    if (pictures[k].data.size() > 10) names.insert(OutputName(pictures[k], c.dataStarts[k]));
  }
  const fs::path folder = dir / (name + "_img");
  ASSERT_EQ(RunExtractor({"-q", source.string()}).exitCode, 0);
  EXPECT_EQ(FileNames(folder), names);
  // Starts the second run with no folder, so the files found after it are its own.
  fs::remove_all(folder);

  const ProcessResult run = RunExtractor({"-q", "--gallery", source.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::set<std::string> withPage = names;
  withPage.insert("index.html");
  EXPECT_EQ(FileNames(folder), withPage);
  const Bytes bytes = ReadFileBytes(folder / "index.html");
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  for (const std::string& picture : names) {
    // The quotes around the name make sure the page holds exactly this name as a quoted value, and
    // not merely a longer one that contains it.
    EXPECT_NE(page.find("\"" + picture + "\""), std::string::npos) << picture;
  }
  EXPECT_NE(page.find(shown + ".raw \u2014 kelvane</title>"), std::string::npos);
  // The title check above proves that the escaped name is there; this one proves that the raw form
  // is nowhere else in the page.
  EXPECT_EQ(page.find("<b>"), std::string::npos) << "the name's markup went into the page";
}

// What the extractor's exit status and messages say of skipped pictures (with and without
// --strict), of a log that cannot be written, and of a folder made for a run that wrote nothing.
TEST(ExtractCli, SkipsStrictFullOutputAndEmptyFolders) {
  TempDir dir;
  const fs::path skips = dir / "skips.raw";
  WriteFileBytes(skips, kelvane::samples::BrokenShape("entries-out-of-order", 1));
  const std::string skipped = "kelvane-extract: " + skips.string() + ": 1 picture skipped\n";

  // --quiet silences the log on standard output, but the count of skipped pictures still goes to
  // standard error.
  const ProcessResult quiet = RunExtractor({"--quiet", skips.string()});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, skipped);
  const ProcessResult strict = RunExtractor({"--strict", "--quiet", skips.string()});
  // --strict turns a run with skipped pictures into a failure and changes nothing else: the
  // message is the same as without it.
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.err, skipped);

#ifndef _WIN32  // Windows has no device that is always full
  // A log that cannot be written fails the program, though the pictures are written.
  testing::ProcessOptions full;
  // Every write to this device fails for want of space, which stands for a log sent to a full
  // disk.
  full.output = "/dev/full";
  const ProcessResult lost = RunExtractor({skips.string()}, full);
  EXPECT_EQ(lost.exitCode, 1);
  EXPECT_EQ(lost.err, skipped + "kelvane-extract: write error: No space left on device\n");
  EXPECT_EQ(FileNames(dir / "skips_img").size(), 1u);
#endif

  // A folder made for a run that failed before writing goes again; one that was there stays.
  const fs::path missing = dir / "missing.raw";
  EXPECT_EQ(RunExtractor({missing.string()}).exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "missing_img"));
  fs::create_directory(dir / "kept_img");
  // A hundred bytes without the marker: the source opens and is then refused as no container,
  // after the point where its image folder is needed.
  WriteFileBytes(dir / "kept.raw", Bytes(100, 'x'));
  EXPECT_EQ(RunExtractor({(dir / "kept.raw").string()}).exitCode, 1);
  // The folder is empty, just as one made by the run would be, so emptiness alone must not decide
  // whether it is removed. What counts is whether it was there before.
  EXPECT_TRUE(fs::is_directory(dir / "kept_img"));
}

TEST(ExtractCli, ShortNamesKeepTheirFolderBesideThem) {
  TempDir dir;
  fs::create_directories(dir / "sub" / "pics");
  struct Case {
    const char* name;
    const char* folder;  // inside sub/pics
  };
  // Three characters keep their name; four lose it all, and the folder stays beside them.
  for (const Case& c : {Case{"abc", "abc_img"}, Case{"pics", "_img"}}) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir / "sub" / "pics" / c.name;
    WriteFileBytes(source, BuildContainer({UnknownPicture(Bytes(50, 0x41), 4)}).bytes);
    const ProcessResult run = RunExtractor({"--quiet", source.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FileNames(dir / "sub" / "pics" / c.folder).size(), 1u);
  }
  // If the four characters were cut without regard to the separator before them, sub/pics/pics
  // could end up with its images in sub/pics_img, one level too high.
  EXPECT_FALSE(fs::exists(dir / "sub" / "pics_img"));
}

}  // namespace
}  // namespace kelvane
