// Runs share nothing: two extractions at once on two threads, each from its own container into
// its own folder, give exactly what each gives alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extract/image_folder.h"
#include "extract/run.h"
#include "platform/output_folder.h"
#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/recording_host.h"
#include "support/run_log.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::RecordingHost;

// One run with all that it touches. `pictures[k]` and `container.dataStarts[k]` belong together,
// and ExpectWholeRun relies on that to work out file names. The host is part of the job, so each
// run records into its own lists.
struct Job {
  std::vector<samples::SamplePicture> pictures;
  samples::Container container;
  fs::path source;
  fs::path folder;
  RecordingHost host;
};

// Writes the container of `job`'s pictures at `source` and makes its image folder.
void Prepare(Job& job, const fs::path& source) {
  job.container = samples::BuildContainer(job.pictures);
  job.source = source;
  testing::WriteFileBytes(job.source, job.container.bytes);
  job.folder = extract::ImageFolderFor(job.source);
  platform::CreateImageFolder(job.folder);
}

// The folder holds exactly the pack's pictures, each whole, and the log is the full run's.
void ExpectWholeRun(const Job& job) {
  std::set<std::string> expected;
  for (std::size_t k = 0; k < job.pictures.size(); ++k) {
    const samples::SamplePicture& picture = job.pictures[k];
    const std::string name = testing::OutputName(picture, job.container.dataStarts[k]);
    expected.insert(name);
    // A compressed picture is compared by the pixels its PNG shows; the file of any other kind
    // must equal the stored bytes.
    if (picture.kind == samples::PictureKind::Compressed) {
      testing::ExpectPngShows(job.folder / name, picture.pixels);
    } else {
      EXPECT_EQ(testing::ReadFileBytes(job.folder / name), picture.data) << name;
    }
  }
  // Comparing whole sets also catches a file too many, such as one from the other run.
  EXPECT_EQ(testing::FileNames(job.folder), expected);
  std::vector<std::string> log = testing::HeaderLog(job.container);
  for (const auto& line : testing::ClosingLog(job.folder)) log.push_back(line);
  EXPECT_EQ(job.host.lines, log);
  EXPECT_TRUE(job.host.messages.empty());
  EXPECT_EQ(job.host.opened, std::vector<fs::path>{job.folder});
}

TEST(ConcurrentRuns, TwoRunsOnTwoThreadsEachGiveTheirOwnWholeOutput) {
  testing::TempDir dir;
  Job jobs[2];
  for (int i = 0; i < 2; ++i) {
    jobs[i].pictures = samples::IconPack(static_cast<std::uint32_t>(100 + i), 40, 0, 96);
    Prepare(jobs[i], dir / ("pack" + std::to_string(i) + ".raw"));
  }
  {
    std::vector<std::jthread> threads;
    for (Job& job : jobs) {
      threads.emplace_back(
          [&job] { extract::ExtractionRun(job.source, job.folder, job.host).Execute(); });
    }
  }
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.source.string());
    ExpectWholeRun(job);
  }
}

// Runs on four threads sharing three worker threads, each at its own bound (all of them, two,
// and the run's own thread), beside one that fails at a broken picture: its pool goes with its
// work while the threads go on making the others' pictures, and each of those is whole.
TEST(ConcurrentRuns, RunsSharingWorkerThreadsEachGiveTheirOwnWholeOutput) {
  testing::TempDir dir;
  Job jobs[4];
  for (int i = 0; i < 4; ++i) {
    jobs[i].pictures = samples::IconPack(static_cast<std::uint32_t>(200 + i), 60, 0, 96);
    if (i == 3) jobs[i].pictures[30].data.resize(jobs[i].pictures[30].data.size() / 2);
    Prepare(jobs[i], dir / ("pack" + std::to_string(i) + ".raw"));
  }
  extract::WorkerThreads workers(3);
  bool brokenFailed = false;
  {
    const unsigned bounds[4] = {0, 2, 1, 0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        extract::RunOptions options;
        options.workers = &workers;
        options.jobs = bounds[i];
        extract::ExtractionRun run(jobs[i].source, jobs[i].folder, jobs[i].host, options);
        if (i != 3) return run.Execute();
        try {
          run.Execute();
        } catch (const std::exception&) {
          brokenFailed = true;
        }
      });
    }
  }
  EXPECT_TRUE(brokenFailed);
  EXPECT_EQ(testing::FileNames(jobs[3].folder).size(), 30u) << "the pictures before the broken one";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(jobs[i].source.string());
    ExpectWholeRun(jobs[i]);
  }
}

}  // namespace
}  // namespace kelvane
