// kelvane-pack end to end: the round trip through both programs, the report in text and JSON,
// --dry-run and --in-place, and what the program refuses: a link where NEW goes, NEW that is
// ORIGINAL, a disk that fills up, a file of the folder that is no plain file. A refusal leaves
// no NEW, no temporary file, and ORIGINAL as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/process.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FileNames;
using testing::ProcessResult;
using testing::ReadFileBytes;
using testing::RunExtractor;
using testing::RunPacker;
using testing::TempDir;
using testing::WriteFileBytes;

// A container extracted into its folder, in a scratch folder of its own.
struct Extracted {
  TempDir dir;
  fs::path source;
  fs::path folder;
  Bytes container;
  std::vector<std::string> names;  // the files, by entry
};

void Extract(Extracted& e, const Bytes& container) {
  e.container = container;
  e.source = e.dir / "icons.raw";
  e.folder = e.dir / "icons_img";
  WriteFileBytes(e.source, container);
  e.names = testing::ExtractedNames(e.source);
}

Bytes FlatPng(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  return testing::EncodeWithLibpng(Bytes(std::size_t{4} * width * height, shade), width, height);
}

TEST(PackCli, RoundTripThroughBothPrograms) {
  Extracted e;
  Extract(e, samples::BuildContainer(samples::SamplePack()).bytes);
  // Two pictures edited as a person would: a pixel block made grey, a stored PNG made black.
  WriteFileBytes(e.folder / e.names[2], FlatPng(32, 32, 0x80));
  WriteFileBytes(e.folder / e.names[8], FlatPng(16, 16, 0x00));
  WriteFileBytes(e.folder / "notes.txt", Bytes{'x'});  // names no picture
  const fs::path made = e.dir / "new.raw";
  const ProcessResult pack = RunPacker({e.source.string(), e.folder.string(), "-o", made.string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> split;
    for (std::size_t at = 0, end; (end = pack.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
      split.push_back(pack.out.substr(at, end - at));
    }
    return split;
  }();
  ASSERT_EQ(lines.size(), 7u) << pack.out;
  EXPECT_EQ(lines[0], e.source.string() +
                          ": 2 pictures changed (1 pixel block, 1 stored PNG, 0 "
                          "unknown), 11 unchanged, 0 without a file and kept");
  EXPECT_EQ(lines[1], "changed: " + e.names[2] + " (entry 2, block)");
  EXPECT_EQ(lines[2], "changed: " + e.names[8] + " (entry 8, png)");
  EXPECT_TRUE(lines[3].starts_with("picture area: 31,913 bytes, now ")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(": in place")) << lines[3];  // flat pictures take less room
  EXPECT_EQ(lines[4], "container: 32,167 bytes, now 32,167");
  EXPECT_EQ(lines[5], "1 file of the folder names no picture and was left alone");
  EXPECT_EQ(lines[6], "written: " + made.string());
  EXPECT_EQ(ReadFileBytes(e.source), e.container) << "ORIGINAL was changed";
  // Extracted again, entry by entry: the edited two as edited, the others as they were.
  Extracted again;
  Extract(again, ReadFileBytes(made));
  ASSERT_EQ(again.names.size(), e.names.size());
  for (std::size_t k = 0; k < e.names.size(); ++k) {
    const Bytes file = ReadFileBytes(again.folder / again.names[k]);
    if (k == 2 || k == 8) {
      const testing::DecodedPng png = testing::DecodeWithLibpng(file);
      ASSERT_TRUE(png.ok) << png.error;
      EXPECT_EQ(png.rows.front()[0], k == 2 ? 0x80 : 0x00);
    } else {
      EXPECT_EQ(file, ReadFileBytes(e.folder / e.names[k])) << e.names[k];
    }
  }

  // The report in JSON; and --dry-run says the same and writes nothing.
  const ProcessResult json =
      RunPacker({"--json", "--dry-run", e.source.string(), e.folder.string()});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record["type"], "pack");
  EXPECT_EQ(record["changed"], nlohmann::json::parse(R"({"block":1,"png":1,"unknown":0})"));
  EXPECT_EQ(record["layout"], "in-place");
  EXPECT_EQ(record["dry_run"], true);
  EXPECT_FALSE(record.contains("output"));
  EXPECT_EQ(FileNames(e.dir.Path()), (std::set<std::string>{"icons.raw", "icons_img", "new.raw"}));

  // In place, keeping a backup: ORIGINAL is replaced the same safe way.
  const ProcessResult inPlace =
      RunPacker({"-q", "--in-place", "--backup", e.source.string(), e.folder.string()});
  ASSERT_EQ(inPlace.exitCode, 0) << inPlace.err;
  EXPECT_EQ(inPlace.out, "");
  EXPECT_EQ(ReadFileBytes(e.dir / "icons.raw~"), e.container);
  EXPECT_EQ(ReadFileBytes(e.source), ReadFileBytes(made));
  EXPECT_TRUE(testing::TemporaryNames(e.dir.Path()).empty());
}

// Every file that cannot be taken is named, each on a line of its own and in the JSON record's
// refusals; a folder that holds another container's pictures is said to be one.
TEST(PackCli, EveryRefusalIsNamedAndAnotherContainersFolderSaidToBeOne) {
  Extracted e;
  Extract(e, samples::BuildContainer(samples::SamplePack()).bytes);
  WriteFileBytes(e.folder / e.names[3], FlatPng(48, 47, 0));
  WriteFileBytes(e.folder / e.names[8], FlatPng(16, 15, 0));
  const ProcessResult run = RunPacker({e.source.string(), e.folder.string(), "-n"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "kelvane-pack: " + e.names[3] +
                ": its size is 48 x 48 in the container, and 48 x 47 here: a picture keeps its "
                "size\nkelvane-pack: " +
                e.names[8] +
                ": its size is 16 x 16 in the container, and 16 x 15 here: a picture keeps its "
                "size\n");
  const ProcessResult json = RunPacker({"--json", e.source.string(), e.folder.string(), "-n"});
  const nlohmann::json record = nlohmann::json::parse(json.out);
  ASSERT_EQ(record["refusals"].size(), 2u) << json.out;
  EXPECT_EQ(record["refusals"][0]["error"], record["error"]);
  EXPECT_TRUE(record["refusals"][1]["error"].get<std::string>().starts_with(e.names[8]));

  Extracted other;
  Extract(other, samples::BuildContainer(samples::IconPack(4, 6)).bytes);
  const ProcessResult wrong = RunPacker({e.source.string(), other.folder.string(), "-n"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("is it the image folder of another container?"), std::string::npos)
      << wrong.err;
}

TEST(PackCli, RefusalsLeaveNoNewAndTheOriginalAsItWas) {
  Extracted e;
  Extract(e, samples::BuildContainer(samples::SamplePack()).bytes);
  WriteFileBytes(e.folder / e.names[2], FlatPng(32, 32, 0x80));
  const std::string source = e.source.string();
  const std::string folder = e.folder.string();
  const auto refused = [&](const std::vector<std::string>& args, const std::string& words) {
    const ProcessResult run = RunPacker(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(e.source), e.container);
    EXPECT_TRUE(testing::TemporaryNames(e.dir.Path()).empty());
  };
#ifndef _WIN32
  // A link where NEW goes is neither followed nor replaced.
  std::ofstream(e.dir / "victim") << "unchanged";
  fs::create_symlink(e.dir / "victim", e.dir / "link.raw");
  refused({source, folder, "-o", (e.dir / "link.raw").string()}, "is a symbolic link");
  EXPECT_TRUE(fs::is_symlink(e.dir / "link.raw"));
  const Bytes victim = ReadFileBytes(e.dir / "victim");
  EXPECT_EQ(std::string(victim.begin(), victim.end()), "unchanged");
  // A file of the folder named as a picture must be a plain file.
  fs::rename(e.folder / e.names[5], e.dir / "moved.png");
  fs::create_symlink(e.dir / "moved.png", e.folder / e.names[5]);
  refused({source, folder, "-o", (e.dir / "n.raw").string()},
          e.names[5] + ": it is not a plain file");
  fs::remove(e.folder / e.names[5]);
  fs::rename(e.dir / "moved.png", e.folder / e.names[5]);
  // A disk that fills up: no NEW is left, nor its temporary file.
  const ProcessResult full = testing::RunProcess(
      "/bin/sh", {"-c", "ulimit -f 8; exec '" + testing::PackerPath().string() + "' '" + source +
                            "' '" + folder + "' -o '" + (e.dir / "full.raw").string() + "'"});
  EXPECT_EQ(full.exitCode, 1) << full.err;
  EXPECT_NE(full.err.find("File too large"), std::string::npos) << full.err;
  EXPECT_FALSE(fs::exists(e.dir / "full.raw"));
  EXPECT_TRUE(testing::TemporaryNames(e.dir.Path()).empty());
#endif
  refused({source, folder, "-o", source}, "is the container packed: --in-place replaces it");
  refused({(e.dir / "missing.raw").string(), folder, "-o", (e.dir / "n.raw").string()},
          "there is no container file to read there");
  refused({source, (e.dir / "nowhere").string(), "-o", (e.dir / "n.raw").string()},
          "there is no folder there");
  WriteFileBytes(e.folder / e.names[3], FlatPng(48, 47, 0));
  refused({source, folder, "-o", (e.dir / "n.raw").string()},
          e.names[3] + ": its size is 48 x 48 in the container, and 48 x 47 here");
  EXPECT_FALSE(fs::exists(e.dir / "n.raw"));

  const ProcessResult usage = RunPacker({source, folder});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.err,
            "kelvane-pack: give NEW with -o, or --in-place, or --dry-run\n"
            "Try 'kelvane-pack --help' for more information.\n");
}

}  // namespace
}  // namespace kelvane
