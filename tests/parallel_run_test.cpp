// The outcome of a run is the same for any number of encoding threads: the same files with the
// same bytes, the same log lines in the same order, the same error at the same picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "extract/image_folder.h"
#include "extract/run.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/recording_host.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using samples::SamplePicture;
using testing::FileNames;
using testing::OutputName;
using testing::ProcessResult;
using testing::ReadFileBytes;
using testing::RunExtractor;
using testing::TempDir;
using testing::WriteFileBytes;

// Everything a run of the extractor leaves: its exit status, what it printed (with the scratch
// folder's path taken out) and every entry of the image folder with its bytes.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::map<std::string, Bytes> files;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// `text` with `folder` replaced by DIR, as it stands and as a JSON string spells it (with its
// backslashes doubled, on Windows).
std::string WithoutFolder(std::string text, const std::string& folder) {
  std::string inJson;
  for (const char c : folder) inJson += c == '\\' ? std::string("\\\\") : std::string(1, c);
  for (const std::string& spelt : {folder, inJson}) {
    for (std::size_t at = text.find(spelt); at != std::string::npos; at = text.find(spelt, at)) {
      text.replace(at, spelt.size(), "DIR");
    }
  }
  return text;
}

// One container, with what a case plants in its image folder before the run.
struct Case {
  std::string name;
  Bytes container;
  std::vector<std::string> extraArgs;
  std::string plantLinkAt;  // when not empty: a link under this name, to a file outside
};

Outcome RunWithJobs(const Case& c, int jobs, const std::vector<std::string>& mode = {}) {
  TempDir dir;
  const fs::path source = dir / "case.raw";
  WriteFileBytes(source, c.container);
  const fs::path folder = dir / "case_img";
  if (!c.plantLinkAt.empty()) {
    fs::create_directory(folder);
    std::ofstream(dir / "victim") << "unchanged";
    std::error_code noLinks;  // where links cannot be made, a file stands there instead
    fs::create_symlink("../victim", folder / c.plantLinkAt, noLinks);
    if (noLinks) std::ofstream(folder / c.plantLinkAt) << "planted";
  }
  std::vector<std::string> args{"--jobs", std::to_string(jobs)};
  args.insert(args.end(), mode.begin(), mode.end());
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  args.push_back(source.string());
  const ProcessResult run = RunExtractor(args);
  Outcome outcome;
  outcome.exitCode = run.exitCode;
  outcome.out = WithoutFolder(run.out, dir.Path().string());
  outcome.err = WithoutFolder(run.err, dir.Path().string());
  if (fs::exists(folder)) {
    for (const std::string& name : FileNames(folder))
      outcome.files[name] = ReadFileBytes(folder / name);
  }
  if (!c.plantLinkAt.empty()) outcome.files["(victim)"] = ReadFileBytes(dir / "victim");
  return outcome;
}

std::vector<Case> EveryShape() {
  std::vector<Case> cases;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    cases.push_back({"icon pack " + std::to_string(seed),
                     samples::BuildContainer(samples::IconPack(seed, 60, 0, 128)).bytes,
                     {},
                     ""});
  }
  cases.push_back({"sample", samples::BuildContainer(samples::SamplePack()).bytes, {}, {}});
  for (const std::string& shape : samples::BrokenShapeNames()) {
    cases.push_back({shape, samples::BrokenShape(shape, 1), {}, {}});
  }
  cases.push_back({"overlapping entries past a budget",
                   samples::OverlappingPictures(20000, 60).bytes,
                   {"--max-output", "300000"},
                   ""});
  cases.push_back(
      {"strict run with skips", samples::BrokenShape("tiny-entries", 2), {"--strict"}, ""});
  // At the budgets: pictures made ahead of their turn must fail where one thread fails.
  const Bytes sample = samples::BuildContainer(samples::SamplePack()).bytes;
  cases.push_back(
      {"sample past a budget of inflated bytes", sample, {"--max-inflated", "20K"}, ""});
  cases.push_back({"sample past a budget of output", sample, {"--max-output", "4K"}, ""});
  cases.push_back({"pixel blocks past a budget of output",
                   sample,
                   {"--max-output", "4K", "--kind", "block"},
                   ""});
  const std::vector<SamplePicture> zeros{
      samples::ZerosPicture(128000), samples::ZerosPicture(128128), samples::ZerosPicture(128256)};
  cases.push_back({"large blocks past a budget of inflated bytes",
                   samples::BuildContainer(zeros).bytes,
                   {"--max-inflated", "300000"},
                   ""});
  cases.push_back({"streams that end early, past a budget",
                   samples::ShortStreams(std::uint64_t{1} << 20, 300).bytes,
                   {"--max-inflated", "8M"},
                   ""});
  const std::vector<SamplePicture> planted{
      samples::UnknownPicture(Bytes(40, 0x41), 7),
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 20, 20, 4))};
  const samples::Container link = samples::BuildContainer(planted);
  cases.push_back({"planted link", link.bytes, {}, OutputName(planted[0], link.dataStarts[0])});
  return cases;
}

// `many` (on more threads) is `one` (on one): status, output, errors and files.
void ExpectSameOutcome(const Outcome& many, const Outcome& one) {
  EXPECT_EQ(many.exitCode, one.exitCode);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
  EXPECT_EQ(many.files.size(), one.files.size());
  EXPECT_TRUE(many.files == one.files) << "the folders differ";
}

// Every output: the text log, the JSON log, the listing and the test, in text and in JSON.
TEST(ParallelRun, EveryShapeGivesTheSameOutcomeForAnyNumberOfThreads) {
  const std::vector<std::vector<std::string>> modes{
      {}, {"--json"}, {"--list"}, {"--test"}, {"--list", "--json"}, {"--test", "--json"}};
  for (const Case& c : EveryShape()) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::string>& mode : modes) {
      SCOPED_TRACE(mode.empty() ? std::string("extraction") : mode[0] + " " + mode.back());
      const Outcome one = RunWithJobs(c, 1, mode);
      EXPECT_NE(one.exitCode, -1) << one.err;
      for (const int jobs : {2, 7}) {
        SCOPED_TRACE(std::to_string(jobs) + " threads");
        const Outcome many = RunWithJobs(c, jobs, mode);
        ExpectSameOutcome(many, one);
      }
    }
  }
}

// Every file under `folder`, by its path there, with its bytes; folders as "name/".
std::map<std::string, Bytes> FilesUnder(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      files[name + "/"] = {};
    } else {
      files[name] = ReadFileBytes(entry.path());
    }
  }
  return files;
}

// One command over many sources, under -C with --parents: each source's shape from EveryShape
// (those of no options of their own), in two folders; among them a source that is missing (its
// folders are made, and go again while others in the same folder are in hand), one named twice,
// two whose image folders are one (c0.raw and c0.xyz), and one whose image folder lies in
// another's.
Outcome RunBatchWithJobs(const std::vector<Case>& cases, int jobs,
                         const std::vector<std::string>& mode) {
  TempDir dir;
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path source =
        dir / (i % 2 == 0 ? "even" : "odd") / ("c" + std::to_string(i) + ".raw");
    fs::create_directories(source.parent_path());
    WriteFileBytes(source, cases[i].container);
    sources.push_back(source.lexically_relative(dir.Path()).generic_string());
  }
  WriteFileBytes(dir / "even" / "c0.xyz", cases[1].container);
  sources.insert(sources.begin() + 1, "even/c0.xyz");
  sources.insert(sources.begin() + 3, "odd/missing.raw");
  sources.push_back(sources[2]);
  // A source in the folder of one that writes nothing (c4, no marker), whose image folder goes
  // inside that one's.
  const fs::path inner = dir / "even" / "c4_img" / "inner.raw";
  fs::create_directories(inner.parent_path());
  WriteFileBytes(inner, cases[3].container);
  sources.insert(std::find(sources.begin(), sources.end(), "even/c4.raw") + 1,
                 "even/c4_img/inner.raw");
  std::vector<std::string> args{"--jobs", std::to_string(jobs), "-C", "out", "--parents"};
  args.insert(args.end(), mode.begin(), mode.end());
  args.insert(args.end(), sources.begin(), sources.end());
  testing::ProcessOptions options;
  options.workingDirectory = dir.Path();
  const ProcessResult run = RunExtractor(args, options);
  return {run.exitCode, run.out, run.err, FilesUnder(dir.Path() / "out")};
}

// Sources taken side by side on shared threads: each one's log lines, files and errors in its
// own order, the sources in the command line's, and the summary at the end, as one at a time.
TEST(ParallelRun, ManySourcesInOneCommandGiveTheSameOutcomeForAnyNumberOfThreads) {
  std::vector<Case> cases;
  for (const Case& c : EveryShape()) {
    if (c.extraArgs.empty() && c.plantLinkAt.empty()) cases.push_back(c);
  }
  ASSERT_GE(cases.size(), 8u);
  const std::vector<std::vector<std::string>> modes{{}, {"--json"}, {"--list"}, {"--test"}};
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.empty() ? std::string("extraction") : mode[0]);
    const Outcome one = RunBatchWithJobs(cases, 1, mode);
    EXPECT_EQ(one.exitCode, 1) << one.err;  // the missing source, the broken shapes
    EXPECT_NE(one.err.find("containers, "), std::string::npos) << one.err;
    if (mode.empty()) {
      EXPECT_NE(one.err.find("earlier in this command"), std::string::npos) << one.err;
      EXPECT_TRUE(one.files.count("even/c0_img/") == 1 && one.files.count("odd/c1_img/") == 1);
      EXPECT_EQ(one.files.count("even/c4_img/inner_img/"), 1u);
    }
    for (const int jobs : {2, 7}) {
      SCOPED_TRACE(std::to_string(jobs) + " threads");
      const Outcome many = RunBatchWithJobs(cases, jobs, mode);
      ExpectSameOutcome(many, one);
    }
  }
}

// Two large pictures, a broken one, then many small ones that the threads finish long before
// the large ones: the run ends at the broken picture with exactly the two before it in place.
TEST(ParallelRun, FailingPictureKeepsExactlyThePicturesBeforeIt) {
  std::vector<SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 2; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 1200, i + 1)));
  }
  SamplePicture broken =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 64, 64, 3));
  broken.data.resize(broken.data.size() / 2);
  pictures.push_back(broken);
  for (std::uint32_t i = 0; i < 40; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 10 + i)));
  }
  const samples::Container c = samples::BuildContainer(pictures);
  for (const int jobs : {1, 2, 7}) {
    SCOPED_TRACE(std::to_string(jobs) + " threads");
    TempDir dir;
    WriteFileBytes(dir / "fail.raw", c.bytes);
    const ProcessResult run =
        RunExtractor({"--jobs", std::to_string(jobs), (dir / "fail.raw").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvane-extract: " + (dir / "fail.raw").string() + ": error (entry " +
                           std::to_string(pictures.size() - 41) + " at " +
                           std::to_string(c.dataStarts[pictures.size() - 41]) +
                           ", width 64: the compressed data ends early)\n");
    EXPECT_EQ(FileNames(dir / "fail_img"),
              (std::set<std::string>{OutputName(pictures[0], c.dataStarts[0]),
                                     OutputName(pictures[1], c.dataStarts[1])}));
    for (int k = 0; k < 2; ++k) {
      testing::ExpectPngShows(dir / "fail_img" / OutputName(pictures[k], c.dataStarts[k]),
                              pictures[k].pixels);
    }
  }
}

// A host that asks the run to stop once `after` entries are through.
class StoppingHost final : public extract::RunHost {
 public:
  StoppingHost(std::stop_source& stop, std::int64_t after) : stop_(stop), after_(after) {}
  void AppendLine(std::string_view) override {}
  void ShowMessage(std::string_view, std::string_view) override {}
  void OpenFolder(const fs::path&) override { opened = true; }
  void Progress(std::int64_t done, std::int64_t) override {
    if (done == after_) stop_.request_stop();
  }
  bool opened = false;

 private:
  std::stop_source& stop_;
  std::int64_t after_;
};

TEST(ParallelRun, CancelStopsEveryThreadAndLeavesOnlyWholePictures) {
  std::vector<SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 24; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 300 + 40 * i, i + 1)));
  }
  const samples::Container c = samples::BuildContainer(pictures);
  for (const unsigned jobs : {1u, 2u, 7u}) {
    SCOPED_TRACE(std::to_string(jobs) + " threads");
    TempDir dir;
    WriteFileBytes(dir / "cancel.raw", c.bytes);
    platform::CreateImageFolder(dir / "cancel_img");
    std::stop_source stop;
    StoppingHost host(stop, 5);
    extract::RunOptions options;
    options.jobs = jobs;
    extract::ExtractionRun run(dir / "cancel.raw", dir / "cancel_img", host, options,
                               stop.get_token());
    EXPECT_THROW(run.Execute(), platform::ECancelled);
    EXPECT_FALSE(host.opened);
    std::set<std::string> expected;
    for (std::size_t k = 0; k < 5; ++k) {
      expected.insert(OutputName(pictures[k], c.dataStarts[k]));
      testing::ExpectPngShows(dir / "cancel_img" / OutputName(pictures[k], c.dataStarts[k]),
                              pictures[k].pixels);
    }
    EXPECT_EQ(FileNames(dir / "cancel_img"), expected) << "a temporary file or a later picture";
  }
}

// Two pictures whose blocks inflate to 100 MB each: however many threads, at most one such block
// (and the image made of it) is held at a time, so the run fits in an address space that two at
// once would not.
TEST(ParallelRun, HugePicturesAreMadeOneAtATime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit this test sets";
#elif defined(_WIN32)
  GTEST_SKIP() << "Windows sets no address space limit on a child process (prlimit --as)";
#else
  constexpr int kRows = 98000;
  samples::PixelBlock flat{255, kRows, Bytes(std::size_t{4} * 255 * kRows, 0x5A)};
  const SamplePicture huge = samples::CompressedPicture(flat, 1);
  flat.bgra.clear();
  flat.bgra.shrink_to_fit();
  TempDir dir;
  const samples::Container c =
      samples::BuildContainer({huge, huge, samples::UnknownPicture(Bytes(20, 0x41), 3)});
  WriteFileBytes(dir / "huge.raw", c.bytes);
  // One picture at a time takes about 400 MB of address space here (the block with the room it
  // grew into, and its image, besides what the program and its threads reserve anyway); two at
  // once take more than 550 MB.
  const ProcessResult run = testing::RunProcess(
      "/usr/bin/prlimit", {"--as=480000000", testing::ExtractorPath().string(), "--quiet", "--jobs",
                           "2", (dir / "huge.raw").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto png =
      testing::ParseChunks(ReadFileBytes(dir / "huge_img" / OutputName(huge, c.dataStarts[0])));
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png.front().type, "IHDR");
  EXPECT_EQ(png.back().type, "IEND");
  EXPECT_EQ(FileNames(dir / "huge_img").size(), 3u);
#endif
}

}  // namespace
}  // namespace kelvane
