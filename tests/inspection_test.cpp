// Looking into a container before extracting it: the listing, the test and the JSON records say
// what an extraction does, entry by entry; chosen entries are extracted as a full run extracts
// them; -C puts the image folder elsewhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/json_lines.h"
#include "support/process.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::FileNames;
using testing::JsonLines;
using testing::ProcessResult;
using testing::ReadFileBytes;
using testing::RunExtractor;
using testing::TempDir;
using testing::WriteFileBytes;

// What an entry record says that an extraction and a listing must agree on.
std::string Gist(const Json& entry) {
  std::string gist = entry["index"].dump() + " " + entry["start"].dump() + " " +
                     entry["action"].get<std::string>();
  for (const char* key : {"width", "height", "kind", "name", "repeats"}) {
    if (entry.contains(key)) gist += std::string(" ") + key + "=" + entry[key].dump();
  }
  return gist;
}

struct Shape {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> args = {};  // the same for the listing, the test and the extraction
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  shapes.push_back({"sample", samples::BuildContainer(samples::SamplePack()).bytes});
  shapes.push_back({"pack", samples::BuildContainer(samples::IconPack(3, 120)).bytes});
  const samples::SamplePicture block = samples::CompressedPicture(
      samples::MakePicture(samples::PictureStyle::GrainyIcon, 64, 64, 5));
  shapes.push_back({"repeats", samples::RepeatedPicture(block, 6).bytes});
  const auto length = static_cast<std::int32_t>(block.data.size());
  shapes.push_back(
      {"lengths", samples::RepeatedRecord(block, {length, length + 3, length, length - 2}).bytes});
  shapes.push_back({"overlaps", samples::OverlappingPictures(3000, 20).bytes});
  // A pixel block too short for one row of its width, three times: the skip line each time.
  samples::SamplePicture rowless =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 2, 2, 1));
  rowless.width = 64;
  shapes.push_back({"rowless-repeats", samples::RepeatedPicture(rowless, 3).bytes});
  for (const std::string& broken : samples::BrokenShapeNames()) {
    if (broken == "huge-pheader" || broken == "tiny-entries") continue;  // slow, and covered
    shapes.push_back({broken, samples::BrokenShape(broken, 7)});
  }
  // Under budgets: the listing counts each file as the extraction writes it.
  const std::vector<std::uint8_t> sample = shapes[0].bytes;
  const std::vector<std::uint8_t> pack = shapes[1].bytes;
  shapes.push_back({"sample, output budget", sample, {"--max-output", "4K"}});
  shapes.push_back(
      {"sample, blocks, output budget", sample, {"--max-output", "4K", "--kind", "block"}});
  shapes.push_back({"pack, output budget", pack, {"--max-output", "400K"}});
  shapes.push_back({"pack, exact output budget", pack, {"--max-output", "1"}});
  shapes.push_back({"sample, inflate budget", sample, {"--max-inflated", "20K"}});
  shapes.push_back({"pack, inflate budget", pack, {"--max-inflated", "2M"}});
  return shapes;
}

// On every shape of container, the listing and the test foresee what the extraction does: the
// same entries with the same names, kinds, sizes and actions, the same entry where it ends,
// and the files in the folder are those the listing says are written.
TEST(Inspection, ListingAndTestForeseeTheExtraction) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const fs::path source = dir / "c.raw";
    WriteFileBytes(source, shape.bytes);
    const auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), shape.args.begin(), shape.args.end());
      args.push_back(source.string());
      return args;
    };
    const ProcessResult list = RunExtractor(with({"--list", "--json"}));
    const ProcessResult test = RunExtractor(with({"--test"}));
    EXPECT_EQ(FileNames(dir.Path()), std::set<std::string>{"c.raw"}) << "a look wrote something";
    const ProcessResult run = RunExtractor(with({"--json", "--jobs", "2"}));
    const std::vector<Json> ran = JsonLines(run.out);
    const std::vector<Json> listed = JsonLines(list.out);
    ASSERT_GE(ran.size(), 2u) << run.out << run.err;
    ASSERT_GE(listed.size(), 2u) << list.out << list.err;
    EXPECT_EQ(ran.front()["type"], "container");
    EXPECT_EQ(listed.front()["type"], "container");
    EXPECT_EQ(ran.front().value("header", Json()), listed.front().value("header", Json()));

    // An extraction ends at its failing entry; the listing goes on past it.
    const Json& ranSummary = ran.back();
    const Json& listSummary = listed.back();
    ASSERT_EQ(ranSummary["type"], "summary");
    std::set<std::string> written;
    for (std::size_t i = 1; i + 1 < ran.size(); ++i) {
      EXPECT_EQ(Gist(ran[i]), Gist(listed[i])) << "entry " << i - 1;
      if (ran[i]["action"] == "write") written.insert(ran[i]["name"].get<std::string>());
    }
    const bool ended = ranSummary.contains("ends_at");
    EXPECT_EQ(ended, listSummary.contains("ends_at"));
    // A listing stops where a budget ends the extraction, and has inflated the same by then.
    if (!ended || listSummary.contains("stopped_at_budget")) {
      EXPECT_EQ(ranSummary["inflated_bytes"], listSummary["inflated_bytes"]);
    }
    if (ended) {
      EXPECT_EQ(ranSummary["ends_at"]["index"], listSummary["ends_at"]["index"]);
    } else {
      EXPECT_EQ(ran.size(), listed.size());
      for (const char* count : {"written", "skipped", "repeated", "taken"}) {
        EXPECT_EQ(ranSummary[count], listSummary[count]) << count;
      }
    }
    EXPECT_EQ(ranSummary["completed"], listSummary["completed"]);
    const bool damaged = ranSummary["outside"] > 0;
    EXPECT_EQ(run.exitCode, ended || damaged || !ranSummary["completed"].get<bool>() ? 1 : 0)
        << run.err;
    EXPECT_EQ(test.exitCode, run.exitCode) << test.out << test.err;
    EXPECT_EQ(list.exitCode, listSummary.contains("error") ? 1 : 0) << list.err;
    // A folder made for a run that wrote nothing is removed when the run fails.
    EXPECT_EQ(fs::exists(dir / "c_img"), ranSummary["completed"].get<bool>() || !written.empty());
    if (fs::exists(dir / "c_img")) {
      EXPECT_EQ(FileNames(dir / "c_img"), written);
    }
  }
}

TEST(Inspection, ListingAndTestWriteNothingAndSayWhatTheyFound) {
  TempDir dir;
  samples::SamplePicture broken =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 32, 32, 4));
  broken.data[broken.data.size() - 1] ^= 0xFF;  // the check value
  const samples::Container c = samples::BuildContainer(
      {samples::StoredPngPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 1)),
       broken, samples::UnknownPicture({0x41, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 7)});
  const fs::path source = dir / "t.raw";
  WriteFileBytes(source, c.bytes);
  const ProcessResult list = RunExtractor({"-l", source.string()});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  const std::string start = std::to_string(c.dataStarts[1]);
  EXPECT_NE(list.out.find("index       start    length width  height kind    name"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("32-" + start + ".png"), std::string::npos);
  EXPECT_NE(list.out.find("fail: the compressed data is damaged (incorrect data check)"),
            std::string::npos)
      << list.out;
  EXPECT_TRUE(list.out.ends_with("; an extraction would end at entry 1\n")) << list.out;

  const ProcessResult test = RunExtractor({"-t", source.string()});
  EXPECT_EQ(test.exitCode, 1);
  EXPECT_EQ(test.out, source.string() + ": entry 1 at " + start +
                          ", width 32: the compressed data is damaged (incorrect data check)\n" +
                          source.string() + ": an extraction would end at entry 1\n");
  EXPECT_EQ(FileNames(dir.Path()), std::set<std::string>{"t.raw"}) << "it wrote something";
}

// Chosen entries get exactly the names and bytes of a full run; the others are neither written
// nor logged. -C puts the folder inside another folder, made if missing.
TEST(Inspection, ChosenEntriesAndAnotherFolder) {
  TempDir dir;
  const std::vector<samples::SamplePicture> pictures = samples::IconPack(9, 24);
  const samples::Container container = samples::BuildContainer(pictures);
  const fs::path source = dir / "pack.raw";
  WriteFileBytes(source, container.bytes);
  ASSERT_EQ(RunExtractor({"--quiet", source.string()}).exitCode, 0);
  const std::set<std::string> all = FileNames(dir / "pack_img");

  struct Case {
    std::vector<std::string> choice;
    std::function<bool(std::size_t)> takes;
  };
  const auto width = [&](std::size_t k) { return static_cast<int>(pictures[k].width); };
  const int someWidth = width(3);
  const Case cases[] = {
      {{"--index", "0,3,7-9"},
       [](std::size_t k) { return k == 0 || k == 3 || (k >= 7 && k <= 9); }},
      {{"--width", std::to_string(someWidth)},
       [&](std::size_t k) { return width(k) == someWidth; }},
      {{"--kind", "png,unknown"},
       [&](std::size_t k) { return pictures[k].kind != samples::PictureKind::Compressed; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice[0] + " " + c.choice[1]);
    const fs::path out = dir / ("out" + c.choice[0]);
    std::vector<std::string> args = c.choice;
    for (const std::string& a : {std::string("-C"), out.string(), source.string()})
      args.push_back(a);
    const ProcessResult run = RunExtractor(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> expected;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      if (c.takes(k)) expected.insert(testing::OutputName(pictures[k], container.dataStarts[k]));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(FileNames(out / "pack_img"), expected);
    for (const std::string& name : expected) {
      EXPECT_TRUE(all.contains(name));
      EXPECT_EQ(ReadFileBytes(out / "pack_img" / name), ReadFileBytes(dir / "pack_img" / name));
    }
    EXPECT_TRUE(run.out.ends_with("Path to images: " + (out / "pack_img").string() + "\n"));
  }
  // Into a folder that exists, and nothing beside the source.
  fs::remove_all(dir / "pack_img");
  fs::create_directory(dir / "there");
  EXPECT_EQ(RunExtractor({"-q", "-C", (dir / "there").string(), source.string()}).exitCode, 0);
  EXPECT_EQ(FileNames(dir / "there" / "pack_img"), all);
  EXPECT_FALSE(fs::exists(dir / "pack_img"));
  // A folder whose parent is missing is not made: one level only.
  const ProcessResult deep = RunExtractor({"-C", (dir / "a" / "b").string(), source.string()});
  EXPECT_EQ(deep.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace kelvane
