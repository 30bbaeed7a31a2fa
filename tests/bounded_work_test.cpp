// Bounded work from small hostile containers, and the same outcome on a constrained machine:
// entries that make the same file again are not made again, the inflated bytes of a run have a
// budget, and limits of memory, processes and open files change how a run works, never what it
// gives.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "extract/run.h"
#include "platform/exceptions.h"
#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/json_lines.h"
#include "support/png_check.h"
#include "support/process.h"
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
using testing::TempDir;
using testing::WriteFileBytes;

struct RunResult {
  extract::RunSummary summary;
  std::string error;
  std::vector<std::string> log;
};

// Runs the extraction of `container` (as name.raw in `dir`) in this process.
RunResult Extract(const TempDir& dir, const std::string& name, const samples::Container& container,
                  extract::RunOptions options) {
  WriteFileBytes(dir / (name + ".raw"), container.bytes);
  options.makeFolder = true;
  testing::RecordingHost host;
  extract::ExtractionRun run(dir / (name + ".raw"), dir / (name + "_img"), host, options);
  RunResult result;
  try {
    run.Execute();
  } catch (const platform::Exception& e) {
    result.error = e.Message();
  }
  result.summary = run.Summary();
  result.log = host.lines;
  return result;
}

// A pixel block of zeros: a large picture from a small stream.
SamplePicture Zeros(int rows) {
  return samples::CompressedPicture({32, rows, Bytes(std::size_t{4} * 32 * rows, 0)}, 9);
}

// Entries at one stream with lengths that differ (alternating, growing) all make the same file:
// it is made once, whatever the number of threads, and the log is as if each were made.
TEST(BoundedWork, EntriesAtOneStreamAreMadeOnceWhateverTheirLengths) {
  const SamplePicture block = Zeros(4000);
  const auto length = static_cast<std::int32_t>(block.data.size());
  struct Case {
    const char* what;
    std::vector<std::int32_t> lengths;
  };
  std::vector<std::int32_t> alternating;
  std::vector<std::int32_t> growing;
  for (std::int32_t i = 0; i < 20; ++i) {
    alternating.push_back(length + i % 2);
    growing.push_back(length + i);
  }
  for (const Case& c : {Case{"alternating", alternating}, Case{"growing", growing}}) {
    for (const unsigned jobs : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(jobs) + " threads");
      TempDir dir;
      extract::RunOptions options;
      options.jobs = jobs;
      const samples::Container container = samples::RepeatedRecord(block, c.lengths);
      const RunResult run = Extract(dir, "z", container, options);
      EXPECT_EQ(run.error, "");
      EXPECT_EQ(run.summary.pngFromBlocks, 1) << "the same stream was made more than once";
      EXPECT_EQ(run.summary.repeated, 19);
      EXPECT_EQ(run.summary.skipped, 19);  // the entries that run backwards between them
      EXPECT_EQ(run.summary.bytesInflated, 4u * 32 * 4000);
      EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "1 picture skiped due error"), 19);
      EXPECT_EQ(FileNames(dir / "z_img"),
                std::set<std::string>{OutputName(block, container.dataStarts[0])});
      testing::ExpectPngShows(dir / "z_img" / OutputName(block, container.dataStarts[0]),
                              block.pixels);
    }
  }
}

// What a repeat must not hide: a stored picture of another length is other bytes (A, B, A
// leaves A's bytes), and a pixel block whose data ends before its stream does is broken.
TEST(BoundedWork, EntriesThatDifferAreStillMadeOrFail) {
  TempDir dir;
  Bytes stored(300);
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i * 7 + 1);
  stored[0] = 0x41;
  const SamplePicture unknown = samples::UnknownPicture(stored, 9);
  const samples::Container aba = samples::RepeatedRecord(unknown, {300, 200, 300});
  const RunResult written = Extract(dir, "aba", aba, {});
  EXPECT_EQ(written.error, "");
  EXPECT_EQ(written.summary.unknown, 3);
  EXPECT_EQ(written.summary.repeated, 0);
  EXPECT_EQ(ReadFileBytes(dir / "aba_img" / OutputName(unknown, aba.dataStarts[0])), stored);

  const SamplePicture block = Zeros(100);
  const auto length = static_cast<std::int32_t>(block.data.size());
  const samples::Container cut = samples::RepeatedRecord(block, {length, length + 5, length - 1});
  const RunResult broken = Extract(dir, "cut", cut, {});
  EXPECT_EQ(broken.error, "error");
  EXPECT_EQ(broken.summary.pngFromBlocks, 1);
  EXPECT_EQ(broken.summary.repeated, 1);
}

// The inflated bytes of a run have a budget: past it the run ends with its own message, and the
// pictures before it stay.
TEST(BoundedWork, InflatedBytesHaveABudget) {
  TempDir dir;
  const std::vector<SamplePicture> pictures{Zeros(1000), Zeros(1001), Zeros(1002)};
  const samples::Container container = samples::BuildContainer(pictures);
  const fs::path source = dir / "zeros.raw";
  WriteFileBytes(source, container.bytes);
  // The first two take 128,000 and 128,128 bytes; the third would pass 300,000.
  const ProcessResult run =
      testing::RunExtractor({"--quiet", "--max-inflated", "300000", source.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "kelvane-extract: " + source.string() + ": " +
                         platform::EInflateBudget(300000).Message() +
                         " --max-inflated SIZE raises the limit; 0 lifts it.\n");
  EXPECT_EQ(FileNames(dir / "zeros_img"),
            (std::set<std::string>{OutputName(pictures[0], container.dataStarts[0]),
                                   OutputName(pictures[1], container.dataStarts[1])}));
  EXPECT_EQ(testing::RunExtractor({"--quiet", "--max-inflated=0", source.string()}).exitCode, 0);
}

// One stream read by many entries whose data ends before it does. Every inflation is charged to
// the budget, failed or not, so that a listing and a test are bounded as an extraction is; an
// entry whose data is the same bytes as a failed one's, cut shorter (or, for a stream damaged
// early, made longer), fails the same way without being inflated again. Counted by the entries
// that failed in zlib's own words: each is one inflation.
TEST(BoundedWork, StreamsThatFailAreChargedAndTheirFailuresRepeated) {
  constexpr std::uint64_t kStream = std::uint64_t{4} << 20;  // inflates to 4 MiB
  constexpr std::uint64_t kBudget = std::uint64_t{40} << 20;
  const std::string endsEarly = "the compressed data ends early";
  TempDir dir;
  // Growing lengths: each entry inflates further than the one before, 1 to 4 MiB each.
  const samples::Container growing = samples::ShortStreams(kStream, 3000);
  WriteFileBytes(dir / "growing.raw", growing.bytes);
  for (const char* mode : {"--list", "--test"}) {
    SCOPED_TRACE(mode);
    const ProcessResult look =
        testing::RunExtractor({mode, "--json", "--max-inflated", std::to_string(kBudget),
                               (dir / "growing.raw").string()});
    const auto records = testing::JsonLines(look.out);
    ASSERT_FALSE(records.empty()) << look.err;
    const auto& summary = records.back();
    EXPECT_EQ(summary.value("stopped_at_budget", false), true);
    EXPECT_LE(summary["inflated_bytes"].get<std::uint64_t>(), kBudget);
    EXPECT_GT(summary["inflated_bytes"].get<std::uint64_t>(), kBudget - kStream);
    // Each inflation took at least a megabyte: no more of them than the budget holds.
    const std::size_t inflations = testing::CountEntries(records, "fail", endsEarly);
    EXPECT_GE(inflations, 10u);
    EXPECT_LE(inflations, 40u);
    EXPECT_EQ(summary["ends_at"]["index"], 0);
  }

  // Shrinking lengths: the first inflation tells what every later entry gives.
  const SamplePicture stream = samples::ZerosPicture(kStream);
  const auto length = static_cast<std::int32_t>(stream.data.size());
  std::vector<std::int32_t> shrinking;
  for (std::int32_t i = 1; i <= 500; ++i) shrinking.push_back(length - i);
  WriteFileBytes(dir / "shrinking.raw", samples::RepeatedRecord(stream, shrinking).bytes);
  // A stream damaged near its start, under growing lengths: the first inflation tells again.
  SamplePicture damaged = Zeros(4000);
  for (std::size_t i = 2; i < damaged.data.size(); i += 7) damaged.data[i] ^= 0x5A;
  std::vector<std::int32_t> longer;
  for (std::int32_t i = 0; i < 500; ++i) longer.push_back(100 + i);
  WriteFileBytes(dir / "damaged.raw", samples::RepeatedRecord(damaged, longer).bytes);
  for (const char* name : {"shrinking.raw", "damaged.raw"}) {
    SCOPED_TRACE(name);
    const ProcessResult list = testing::RunExtractor({"--list", "--json", (dir / name).string()});
    const auto records = testing::JsonLines(list.out);
    ASSERT_FALSE(records.empty()) << list.err;
    EXPECT_EQ(testing::CountEntries(records, "fail"), 500u);
    EXPECT_EQ(testing::CountEntries(records, "fail", "repeats entry 0, which fails"), 499u);
    EXPECT_FALSE(records.back().contains("stopped_at_budget"));
  }
}

#ifndef _WIN32
// What a run under a limit gives: its exit status, its messages, the log and the folder.
struct Outcome {
  int exitCode;
  std::string err;
  std::string out;
  std::set<std::string> files;
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "exit status " << o.exitCode << ", " << o.files.size() << " files, stderr \"" << o.err
        << "\", stdout \"" << o.out << "\"";
  }
};

[[maybe_unused]] Outcome RunUnder(const std::vector<std::string>& prefix, const fs::path& source,
                                  unsigned jobs) {
  fs::remove_all(source.parent_path() / "big_img");
  std::vector<std::string> args(prefix.begin() + 1, prefix.end());
  for (const std::string& a : {testing::ExtractorPath().string(), std::string("--jobs"),
                               std::to_string(jobs), source.string()}) {
    args.push_back(a);
  }
  const ProcessResult run = testing::RunProcess(prefix.front(), args);
  std::error_code ignored;
  const std::set<std::string> files = fs::is_directory(source.parent_path() / "big_img", ignored)
                                          ? FileNames(source.parent_path() / "big_img")
                                          : std::set<std::string>{};
  return {run.exitCode, run.err, run.out, files};
}
#endif

// Under a limit of address space, processes or open files, any number of threads gives what one
// gives: threads that cannot start are done without, and a picture that fails for want of
// memory or files while threads work ahead is made again alone.
TEST(BoundedWork, LimitsChangeHowARunWorksNeverWhatItGives) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets none of these limits on a child process";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit this test sets";
#else
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms::all);  // "nobody" makes the image folder here
  // Three pictures of 120 MB each: one at a time fits in 400 MiB of address space, three at
  // once do not.
  constexpr int kRows = 123000;
  samples::PixelBlock flat{255, kRows, Bytes(std::size_t{4} * 255 * kRows, 0x5A)};
  const SamplePicture big = samples::CompressedPicture(flat, 1);
  flat.bgra = {};
  const samples::Container container = samples::BuildContainer({big, big, big});
  const fs::path source = dir / "big.raw";
  WriteFileBytes(source, container.bytes);
  fs::permissions(source, fs::perms::owner_all | fs::perms::others_read);

  struct Limit {
    const char* what;
    std::vector<std::string> prefix;  // the program that sets it, and its arguments
  };
  std::vector<Limit> limits{{"address space", {"/usr/bin/prlimit", "--as=419430400"}},
                            {"open files", {"/usr/bin/prlimit", "--nofile=12"}}};
  // A limit of processes binds a user who is not root.
  if (::geteuid() == 0 && testing::RunProcess("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                                   "--clear-groups", "true"})
                                  .exitCode == 0) {
    limits.push_back({"processes",
                      {"/usr/bin/prlimit", "--nproc=20", "/usr/bin/setpriv", "--reuid=65534",
                       "--regid=65534", "--clear-groups"}});
  }
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.what);
    const Outcome alone = RunUnder(limit.prefix, source, 1);
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.files.size(), 3u);
    for (const unsigned jobs : {3u, 16u, 64u}) {
      SCOPED_TRACE(std::to_string(jobs) + " threads");
      EXPECT_EQ(RunUnder(limit.prefix, source, jobs), alone);
    }
  }
#endif
}

// One picture of 400 MiB from a stream of 400 KB: a look counts its rows without keeping it, and
// an extraction writes its file a piece at a time, so neither needs the picture's memory (nor
// twice that, the block and its image): all three fit in half of it.
TEST(BoundedWork, OneLargePictureIsNeverHeldWhole) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets no address space limit on a child process";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit this test sets";
#else
  TempDir dir;
  const SamplePicture large = samples::ZerosPicture(std::uint64_t{400} << 20, 255);
  const samples::Container container = samples::BuildContainer({large});
  const fs::path source = dir / "large.raw";
  WriteFileBytes(source, container.bytes);
  for (const char* mode : {"--test", "--list", "--quiet"}) {
    SCOPED_TRACE(mode);
    const ProcessResult run = testing::RunProcess(
        "/usr/bin/prlimit", {"--as=200000000", testing::ExtractorPath().string(), mode, "--jobs",
                             "4", source.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  }
  const auto png = testing::ParseChunks(
      ReadFileBytes(dir / "large_img" / OutputName(large, container.dataStarts[0])));
  ASSERT_GE(png.size(), 3u);
  EXPECT_EQ(png.front().type, "IHDR");
  EXPECT_EQ(png.back().type, "IEND");
#endif
}

}  // namespace
}  // namespace kelvane
