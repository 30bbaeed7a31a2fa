// kelvane-extract as archive tools are used: going on past damaged pictures, one picture to a
// pipe, and pictures chosen by the names of their files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/json_lines.h"

namespace kelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kelvane::samples::BuildContainer;
using kelvane::samples::CompressedPicture;
using kelvane::samples::Container;
using kelvane::samples::MakePicture;
using kelvane::samples::PictureStyle;
using kelvane::samples::SamplePicture;
using kelvane::samples::StoredPngPicture;
using kelvane::samples::UnknownPicture;
using kelvane::testing::FileNames;
using kelvane::testing::OutputName;
using kelvane::testing::ProcessResult;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RunExtractor;
using kelvane::testing::TempDir;
using kelvane::testing::WriteFileBytes;
namespace fs = std::filesystem;

SamplePicture Block(int size, std::uint32_t seed) {
  return CompressedPicture(MakePicture(PictureStyle::Icon, size, size, seed));
}

// A pack whose entries 2 and 5 cannot be made: a stream cut short, and one whose bytes are
// turned over.
struct DamagedPack {
  // The place of a picture in `pictures` is also its entry's index and its place in
  // `container.dataStarts`; the tests index both with one number.
  std::vector<SamplePicture> pictures;
  Container container;
  fs::path source;
};

// Writes a container of seven entries, whose widths are 16, 24, 32, 16, 7, 48 and 20 in that
// order, to damaged.raw; the tests expect its pictures in damaged_img beside it. Their indices,
// widths and name patterns rest on this order.
DamagedPack MakeDamagedPack(const TempDir& dir) {
  DamagedPack pack;
  SamplePicture cut = Block(32, 10);
  // Without its last nine bytes the stream begins well and then runs out, which is told as data
  // that ends early.
  cut.data.resize(cut.data.size() - 9);
  SamplePicture garbled = Block(48, 11);
  // Forty bytes, 20 to 59, are inverted and the length is kept, so this entry fails as damaged and
  // not as ending early. The first twenty bytes stay as they were.
  for (std::size_t i = 20; i < 60; ++i)
    garbled.data[i] = static_cast<std::uint8_t>(~garbled.data[i]);
  pack.pictures = {StoredPngPicture(MakePicture(PictureStyle::Icon, 16, 16, 1)),
                   Block(24, 2),
                   cut,
                   Block(16, 3),
                   UnknownPicture(Bytes{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 7),
                   garbled,
                   Block(20, 4)};
  pack.container = BuildContainer(pack.pictures);
  pack.source = dir / "damaged.raw";
  WriteFileBytes(pack.source, pack.container.bytes);
  return pack;
}

// The words by which the tool names an entry in its messages: Place(pack, 2, 32) gives "entry 2 at
// N, width 32", N being where that entry's data starts.
std::string Place(const DamagedPack& pack, int index, int width) {
  return "entry " + std::to_string(index) + " at " +
         std::to_string(pack.container.dataStarts[static_cast<std::size_t>(index)]) + ", width " +
         std::to_string(width);
}

// Files and messages must be the same with one job and with eight: entry 2 is told before entry 5
// even when several pictures are worked on at once.
TEST(KeepGoing, EveryPictureThatCanBeMadeIsWrittenAndTheRunFailsAtItsEnd) {
  TempDir dir;
  const DamagedPack pack = MakeDamagedPack(dir);
  const fs::path folder = dir / "damaged_img";
  std::set<std::string> intact;
  for (const std::size_t i : {0u, 1u, 3u, 4u, 6u}) {
    intact.insert(OutputName(pack.pictures[i], pack.container.dataStarts[i]));
  }
  const std::string prefix = "kelvane-extract: " + pack.source.string() + ": ";
  // The second message is cut at its bracket and only the start of standard error is compared with
  // this, so the detail that follows is left open.
  const std::string told = prefix + Place(pack, 2, 32) + ": the compressed data ends early\n" +
                           prefix + Place(pack, 5, 48) + ": the compressed data is damaged (";
  for (const char* jobs : {"1", "8"}) {
    // Clears what the last round wrote, or its files could pass for this round's.
    fs::remove_all(folder);
    const ProcessResult run =
        RunExtractor({"--keep-going", "--quiet", "--jobs", jobs, pack.source.string()});
    EXPECT_EQ(run.exitCode, 1) << jobs;
    EXPECT_EQ(FileNames(folder), intact) << jobs;
    ASSERT_TRUE(run.err.starts_with(told)) << run.err;
    EXPECT_NE(run.err.find(prefix + "2 pictures could not be made; every other one was written\n"),
              std::string::npos)
        << run.err;
  }
  // Without the option the run ends at entry 2, as ever.
  fs::remove_all(folder);
  const ProcessResult plain = RunExtractor({"--quiet", pack.source.string()});
  EXPECT_EQ(plain.exitCode, 1);
  // Entries 0 and 1 come before the damaged entry 2, hence two files.
  EXPECT_EQ(FileNames(folder).size(), 2u);
  // JSON: each failure an entry record that fails, and their count in the summary.
  const ProcessResult json = RunExtractor({"--keep-going", "--json", pack.source.string()});
  const std::vector<nlohmann::json> records = kelvane::testing::JsonLines(json.out);
  ASSERT_FALSE(records.empty());
  std::vector<int> failed;
  for (const nlohmann::json& record : records) {
    if (record["type"] == "entry" && record["action"] == "fail") failed.push_back(record["index"]);
  }
  EXPECT_EQ(failed, (std::vector<int>{2, 5}));
  EXPECT_EQ(records.back()["failed"], 2);
  EXPECT_EQ(records.back()["completed"], false);
  // The key itself must be absent: a null value would fail here too.
  EXPECT_FALSE(records.back().contains("ends_at"));
  // A manifest on standard output: the run reached its end, and describes it.
  const ProcessResult manifest =
      RunExtractor({"--keep-going", "--manifest=-", pack.source.string()});
  EXPECT_EQ(manifest.exitCode, 1);
  // Seven entries and one further record make eight lines, so the two failures do not shorten the
  // manifest.
  EXPECT_EQ(kelvane::testing::JsonLines(manifest.out).size(), pack.pictures.size() + 1)
      << manifest.out;
}

TEST(KeepGoing, DeleteLeavesTheFileOfAPictureThatFailedAndAnEmptyFolderGoes) {
  TempDir dir;
  const DamagedPack pack = MakeDamagedPack(dir);
  const fs::path folder = dir / "damaged_img";
  fs::create_directory(folder);
  // The name that the file of entry 2 would have. The three bytes put there are not a picture's
  // file, so finding them unchanged shows that the run neither deleted nor replaced it.
  const std::string standing = OutputName(pack.pictures[2], pack.container.dataStarts[2]);
  WriteFileBytes(folder / standing, Bytes{1, 2, 3});
  EXPECT_EQ(RunExtractor({"--keep-going", "--delete", "-q", pack.source.string()}).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(folder / standing), (Bytes{1, 2, 3}));

  // Nothing made at all: the folder the run made is gone again.
  const Container broken = BuildContainer({pack.pictures[2]});
  const fs::path lone = dir / "lone.raw";
  WriteFileBytes(lone, broken.bytes);
  const ProcessResult none = RunExtractor({"--keep-going", "-q", lone.string()});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no picture could be made (1 failed): nothing was written"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(dir / "lone_img"));
}

TEST(StandardOutput, ThePictureChosenIsTheFileAnExtractionWrites) {
  TempDir dir;
  const DamagedPack pack = MakeDamagedPack(dir);
  // Exit code 1 is due to the two damaged entries; the intact files this run leaves are the ones
  // compared below.
  ASSERT_EQ(RunExtractor({"--keep-going", "-q", pack.source.string()}).exitCode, 1);
  for (const std::size_t i : {0u, 1u, 4u}) {  // a stored PNG, a pixel block, unknown bytes
    const std::string name = OutputName(pack.pictures[i], pack.container.dataStarts[i]);
    const Bytes file = ReadFileBytes(dir / "damaged_img" / name);
    // Each picture is asked for twice, by its index and by its whole file name, and both must give
    // the bytes of the file.
    for (const std::vector<std::string>& choice :
         {std::vector<std::string>{"--index", std::to_string(i)},
          std::vector<std::string>{"--name", name}}) {
      std::vector<std::string> args{"-p"};
      args.insert(args.end(), choice.begin(), choice.end());
      args.push_back(pack.source.string());
      const ProcessResult run = RunExtractor(args);
      EXPECT_EQ(run.exitCode, 0) << name << run.err;
      // The whole of standard output is compared, so a message or a newline added to it would fail
      // the test.
      EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), file) << name;
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(StandardOutput, RefusesWhatIsNotOnePicture) {
  TempDir dir;
  const DamagedPack pack = MakeDamagedPack(dir);
  const std::string source = pack.source.string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string told;  // a part of what standard error says
  };
  // In these cases exit code 2 goes with arguments refused as they stand (no choice, -C, --json,
  // two sources, --keep-going), and 1 with a choice that fails against the container: several
  // pictures, none, or one that cannot be made.
  const std::vector<Case> cases = {
      {{"--stdout", source}, 2, "choose it"},
      {{"--stdout", "--index", "0-1", source}, 1, "the choice takes 2"},
      {{"--stdout", "--name", "*", source}, 1, "the choice takes"},
      {{"--stdout", "--index", "2", source}, 1, "the compressed data ends early"},
      {{"--stdout", "--name", "nothing-*", source}, 1, "no entry matches the choice"},
      {{"--stdout", "--index", "0", "-C", dir.Path().string(), source}, 2, "--stdout"},
      {{"--stdout", "--index", "0", "--json", source}, 2, "--stdout"},
      {{"--stdout", "--index", "0", source, source}, 2, "one SOURCE"},
      {{"--stdout", "--keep-going", "--index", "0", source}, 2, "--keep-going"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunExtractor(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.told;
    // Holds for entry 2 as well, which fails on its data: no part of a picture may have gone out
    // before the failure.
    EXPECT_EQ(run.out, "") << c.told;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "damaged_img"));
}

TEST(ChoiceByName, PatternsTakeThePicturesWhoseFileNamesMatch) {
  TempDir dir;
  const DamagedPack pack = MakeDamagedPack(dir);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pack.pictures.size(); ++i) {
    names.push_back(OutputName(pack.pictures[i], pack.container.dataStarts[i]));
  }
  struct Case {
    std::vector<std::string> patterns;
    std::set<int> indices;
  };
  // The names begin with the width. "1[0-9]-*" takes the two pictures 16 wide (0 and 3) and
  // "2?-*.png" those 24 and 20 wide (1 and 6); several patterns add up. "[!1]*.png" drops the
  // names that begin with 1, and "*.PNG" takes none, as case counts. The damaged entries 2 and 5
  // are matched by name like the others.
  const std::vector<Case> cases = {
      {{"*.png"}, {0, 1, 2, 3, 5, 6}},
      {{"*.unkn"}, {4}},
      {{"16-*"}, {0, 3}},
      {{"1[0-9]-*", "2?-*.png"}, {0, 3, 1, 6}},
      {{names[1]}, {1}},
      {{"[!1]*.png"}, {1, 2, 5, 6}},
      {{"*.PNG"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--list", "--json"};
    for (const std::string& pattern : c.patterns) {
      args.push_back("--name");
      args.push_back(pattern);
    }
    args.push_back(pack.source.string());
    const ProcessResult run = RunExtractor(args);
    std::set<int> taken;
    for (const nlohmann::json& record : kelvane::testing::JsonLines(run.out)) {
      if (record["type"] == "entry") taken.insert(record["index"].get<int>());
    }
    EXPECT_EQ(taken, c.indices) << c.patterns.front();
  }
  // The same choice in an extraction.
  const ProcessResult run = RunExtractor(
      {"--keep-going", "-q", "--name", "16-*", "--name", "*.unkn", pack.source.string()});
  // Success, though the pack holds damaged pictures: neither pattern takes entry 2 or 5, so their
  // damage does not count.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FileNames(dir / "damaged_img"), (std::set<std::string>{names[0], names[3], names[4]}));
}

}  // namespace
}  // namespace kelvane
