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
  EXPECT_EQ(extract::InflateBudget({}, 1000), 64000u + (std::uint64_t{4} << 30));
  extract::RunOptions none;
  none.maxInflatedBytes = 0;
  EXPECT_EQ(extract::InflateBudget(none, 1000), 0u);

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

#ifndef _WIN32
// What a run under a limit gives: its exit status, its messages, the log and the folder.
struct Outcome {
  int exitCode;
  std::string err;
  std::string out;
  std::set<std::string> files;
  bool operator==(const Outcome&) const = default;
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

}  // namespace
}  // namespace kelvane
