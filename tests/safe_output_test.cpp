// What the extractor promises about its image folder, tried as an attacker and as an unlucky
// user would: a link, a pipe or a file planted under an output name is replaced, never followed;
// an interrupted run leaves only whole pictures and no temporary file; two runs never write into
// one folder at once; a small container cannot make a run write without bound.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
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

// What a child is asked to stop with, and the exit status the numbers make (128 + N). On Windows
// the interrupt is Ctrl-Break, and 9 ends a process at once.
#ifdef _WIN32
constexpr int kInterrupt = 2, kTerminate = 15, kHangUp = 1, kKill = 9;
#else
constexpr int kInterrupt = SIGINT, kTerminate = SIGTERM, kHangUp = SIGHUP, kKill = SIGKILL;
#endif

// Makes a link at `at` to `target`; false where links cannot be made (Windows without the right).
bool MakeLink(const fs::path& target, const fs::path& at, bool folder) {
  std::error_code error;
  if (folder) {
    fs::create_directory_symlink(target, at, error);
  } else {
    fs::create_symlink(target, at, error);
  }
  return !error;
}
using samples::SamplePicture;
using testing::ChildProcess;
using testing::ExtractorPath;
using testing::FileNames;
using testing::OutputName;
using testing::ProcessResult;
using testing::ReadFileBytes;
using testing::RunExtractor;
using testing::TempDir;
using testing::WriteFileBytes;

// A pack and its source file in a scratch folder.
struct Pack {
  Pack(std::vector<SamplePicture> p, const std::string& name)
      : pictures(std::move(p)), container(samples::BuildContainer(pictures)) {
    source = dir / (name + ".raw");
    folder = dir / (name + "_img");
    WriteFileBytes(source, container.bytes);
  }
  fs::path PathOf(std::size_t k) const {
    return folder / OutputName(pictures[k], container.dataStarts[k]);
  }

  TempDir dir;
  std::vector<SamplePicture> pictures;
  samples::Container container;
  fs::path source;
  fs::path folder;
};

SamplePicture Stored(std::size_t size, std::uint8_t width, std::uint8_t seed) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  data[0] = 0x41;
  return samples::UnknownPicture(std::move(data), width);
}

// Twelve large grainy pictures: a run of a second or two on two threads, long enough to be
// interrupted.
std::vector<SamplePicture> SlowPictures() {
  std::vector<SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 12; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 2000, i + 1), 1));
  }
  return pictures;
}

// Every entry of the folder is a picture of the pack under its final name, whole, and the
// pictures in place are the first ones of the directory (they are put in place in its order).
void ExpectOnlyWholePictures(const Pack& pack) {
  // A run stopped before its first picture removes the folder it made.
  const std::set<std::string> names =
      fs::exists(pack.folder) ? FileNames(pack.folder) : std::set<std::string>{};
  std::size_t present = 0;
  for (std::size_t k = 0; k < pack.pictures.size(); ++k) {
    if (!names.contains(OutputName(pack.pictures[k], pack.container.dataStarts[k]))) break;
    ++present;
    if (pack.pictures[k].kind == samples::PictureKind::Compressed) {
      testing::ExpectPngShows(pack.PathOf(k), pack.pictures[k].pixels);
    } else {
      EXPECT_EQ(ReadFileBytes(pack.PathOf(k)), pack.pictures[k].data);
    }
  }
  EXPECT_EQ(names.size(), present) << "a file that is not a whole picture in directory order";
}

// Waits until `folder` holds any entry (a run holds its lock by then), or five seconds pass.
bool WaitForFirstEntry(const fs::path& folder) {
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_empty(folder, error)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SafeOutput, PlantedLinksAndPipesAreReplacedNeverFollowed) {
  enum class Plant { LinkToFile, DanglingLink, Pipe };
  struct Case {
    const char* what;
    Plant plant;
  };
  for (const Case& c :
       {Case{"link to a file outside", Plant::LinkToFile},
        Case{"dangling link", Plant::DanglingLink}, Case{"named pipe", Plant::Pipe}}) {
    SCOPED_TRACE(c.what);
    Pack pack({Stored(3000, 7, 1), samples::CompressedPicture(samples::MakePicture(
                                       samples::PictureStyle::Icon, 24, 24, 2))},
              "evil");
    fs::create_directory(pack.folder);
    const fs::path victim = pack.dir / "victim";
    const std::string victimText = "the attacker must not change this\n";
    if (c.plant == Plant::LinkToFile) std::ofstream(victim) << victimText;
    for (std::size_t k = 0; k < pack.pictures.size(); ++k) {
      if (c.plant == Plant::Pipe) {
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no named pipes in folders";
#else
        ASSERT_EQ(::mkfifo(pack.PathOf(k).c_str(), 0644), 0);
#endif
      } else if (!MakeLink("../victim", pack.PathOf(k), false)) {
        GTEST_SKIP() << "symbolic links cannot be made here";
      }
    }
    testing::ProcessOptions options;
    options.timeoutSeconds = 30;
    const ProcessResult run = RunExtractor({"--quiet", pack.source.string()}, options);
    EXPECT_FALSE(run.timedOut) << "the run blocked on what was planted";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (std::size_t k = 0; k < pack.pictures.size(); ++k) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pack.PathOf(k)))) << pack.PathOf(k);
    }
    ExpectOnlyWholePictures(pack);
    if (c.plant == Plant::LinkToFile) {
      EXPECT_EQ(ReadFileBytes(victim), Bytes(victimText.begin(), victimText.end()));
    } else {
      EXPECT_FALSE(fs::exists(victim)) << "a file was made through a link";
    }
  }
}

TEST(SafeOutput, ImageFolderThatIsALinkIsRefused) {
  Pack pack({Stored(100, 5, 3)}, "linked");
  fs::create_directory(pack.dir / "elsewhere");
  if (!MakeLink("elsewhere", pack.folder, true)) GTEST_SKIP() << "links cannot be made here";
  const ProcessResult run = RunExtractor({pack.source.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "kelvane-extract: " + pack.source.string() + ": The image folder " +
                         pack.folder.string() +
                         " is a symbolic link: pictures are written only into a real folder, "
                         "never through a link.\n");
  EXPECT_TRUE(fs::is_empty(pack.dir / "elsewhere"));
  EXPECT_EQ(run.out, "") << "the header was logged before the folder was refused";
}

TEST(SafeOutput, InterruptedRunLeavesOnlyWholePicturesAndNoTemporaryFile) {
  struct Case {
    int signal;
    int afterMs;
  };
  for (const Case& c :
#ifdef _WIN32
       // Only Ctrl-Break can be sent to one process on Windows.
       {Case{kInterrupt, 150}, Case{kInterrupt, 600}, Case{kInterrupt, 1100},
        Case{kInterrupt, 20}}) {
#else
       {Case{kInterrupt, 150}, Case{kTerminate, 600}, Case{kHangUp, 1100}, Case{kInterrupt, 20}}) {
#endif
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " after " + std::to_string(c.afterMs) +
                 " ms");
    Pack pack(SlowPictures(), "slow");
    ChildProcess child(ExtractorPath(), {"--jobs", "2", pack.source.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    if (!child.Signal(c.signal)) {
      GTEST_SKIP() << "the stop request cannot be sent to a child here (on Wine without a console)";
    }
    const ProcessResult run = child.Wait();
    if (run.exitCode == 0) {
      // The run was over before the signal came: everything is there.
      EXPECT_EQ(FileNames(pack.folder).size(), pack.pictures.size());
    } else if (run.signal == c.signal) {
      // The signal came before the program had started to watch for it (a slow start, under a
      // sanitizer say): it ended at once, before its first picture.
      EXPECT_TRUE(!fs::exists(pack.folder) || fs::is_empty(pack.folder));
    } else {
      EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
      EXPECT_EQ(run.err, "kelvane-extract: " + pack.source.string() + ": interrupted\n");
      EXPECT_EQ(run.out.find("done..."), std::string::npos);
    }
    ExpectOnlyWholePictures(pack);
  }
}

TEST(SafeOutput, LeftoversOfAKilledRunAreRemovedByTheNextRun) {
  Pack pack(SlowPictures(), "killed");
  {
    // Two threads, so that the run lasts as long on a machine of many cores.
    ChildProcess child(ExtractorPath(), {"--quiet", "--jobs", "2", pack.source.string()});
    ASSERT_TRUE(WaitForFirstEntry(pack.folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    child.Signal(kKill);
    const ProcessResult killed = child.Wait();
#ifndef _WIN32
    EXPECT_EQ(killed.signal, kKill);
#endif
    EXPECT_NE(killed.exitCode, 0);
  }
  // Whatever the killed run left, plus a leftover of our own pattern and files that only look
  // alike, which are not ours and stay.
  std::ofstream(pack.folder / ".255-100.png.kelvane-abc123xy") << "left by a killed run";
  std::ofstream(pack.folder / ".7--12.unkn.kelvane-00000000") << "left by a killed run";
  std::ofstream(pack.folder / ".index.html.kelvane-0a1b2c3d") << "left by a killed run";
  // The user's own files, some of them named much like ours.
  const std::set<std::string> users{
      ".notes", ".255-100.png.kelvane-ABC", ".notes.txt.kelvane-abcdefgh",
      ".255-100.zapf.kelvane-abcdefgh", ".2555-100.png.kelvane-abcdefgh",
      ".x255-100.png.kelvane-abcdefgh",
      // Names no run makes: past 255, leading zeros, a minus zero,
      // past 32 bits.
      ".256-100.png.kelvane-abcdefgh", ".032-100.png.kelvane-abcdefgh",
      ".32-0100.png.kelvane-abcdefgh", ".32--0.png.kelvane-abcdefgh",
      ".32-2147483648.png.kelvane-abcdefgh"};
  for (const std::string& name : users) std::ofstream(pack.folder / name) << "the user's own";
  const ProcessResult run = RunExtractor({"--quiet", pack.source.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::set<std::string> expected = users;
  for (std::size_t k = 0; k < pack.pictures.size(); ++k) {
    expected.insert(OutputName(pack.pictures[k], pack.container.dataStarts[k]));
    testing::ExpectPngShows(pack.PathOf(k), pack.pictures[k].pixels);
  }
  EXPECT_EQ(FileNames(pack.folder), expected);
}

TEST(SafeOutput, SecondRunIntoTheSameFolderIsRefusedOrWaits) {
  Pack pack(SlowPictures(), "shared");
  ChildProcess first(ExtractorPath(), {"--quiet", "--jobs", "2", pack.source.string()});
  ASSERT_TRUE(WaitForFirstEntry(pack.folder));
  const ProcessResult refused = RunExtractor({"--quiet", pack.source.string()});
  ChildProcess waiting(ExtractorPath(), {"--quiet", "--wait", pack.source.string()});
  ASSERT_TRUE(first.Running()) << "the first run ended too soon for this test to tell";
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "kelvane-extract: " + pack.source.string() +
                             ": another run is writing into " + pack.folder.string() + "\n");
  const ProcessResult firstRun = first.Wait();
  const ProcessResult waited = waiting.Wait();
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.err;
  EXPECT_EQ(waited.exitCode, 0) << waited.err;
  ExpectOnlyWholePictures(pack);
  EXPECT_EQ(FileNames(pack.folder).size(), pack.pictures.size());
}

// Two extractors whose sources map to one new image folder, started together, again and again:
// one of them writes the folder, the other is refused or comes after it, and the folder that
// remains holds the pictures whole (the refused one never removes what the other holds).
TEST(SafeOutput, TwoRunsOnOneNewFolderNeverLoseIt) {
  std::vector<SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 3; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 120, i + 1), 1));
  }
  const Pack pack(pictures, "a");
  WriteFileBytes(pack.dir / "a.bin", pack.container.bytes);  // "a.bin" also gives "a_img"
  const std::string busy = ": another run is writing into " + pack.folder.string() + "\n";
  int refused = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(pack.folder);
    ChildProcess first(ExtractorPath(), {"--quiet", pack.source.string()});
    ChildProcess second(ExtractorPath(), {"--quiet", (pack.dir / "a.bin").string()});
    const ProcessResult runs[] = {first.Wait(), second.Wait()};
    const std::string sources[] = {pack.source.string(), (pack.dir / "a.bin").string()};
    int completed = 0;
    for (int i = 0; i < 2; ++i) {
      if (runs[i].exitCode == 0) {
        ++completed;
      } else {
        ++refused;
        EXPECT_EQ(runs[i].exitCode, 1);
        EXPECT_EQ(runs[i].err, "kelvane-extract: " + sources[i] + busy);
      }
    }
    EXPECT_GE(completed, 1);
    ExpectOnlyWholePictures(pack);
    EXPECT_EQ(FileNames(pack.folder).size(), pictures.size());
  }
  std::cout << "runs refused: " << refused << " of 48\n";
}

// A run that waits for the folder's lock while the run holding it removes the folder (it made
// it and then failed before its first picture) makes the folder again and writes its pictures.
TEST(SafeOutput, WaitingRunWhoseFolderWasRemovedMakesItAgain) {
  const Pack pack({Stored(3000, 7, 1), Stored(200, 9, 2)}, "x");
  fs::create_directory(pack.folder);
  platform::OutputFolder holder(pack.folder);
  ASSERT_TRUE(holder.TryLock());
  testing::RecordingHost host;
  extract::RunOptions options;
  options.makeFolder = true;
  options.waitForFolder = true;
  extract::ExtractionRun run(pack.source, pack.folder, host, options);
  std::string error;
  std::thread waiting([&] {
    try {
      run.Execute();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  // By now the run has opened the folder and waits for its lock (had it not, it makes the
  // folder anew all the same). On Windows the waiting run holds the folder open, and the folder
  // cannot be removed: the outcome is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  holder.RemoveIfEmpty();
  waiting.join();
  EXPECT_EQ(error, "");
  EXPECT_TRUE(run.Summary().completed);
  ExpectOnlyWholePictures(pack);
  EXPECT_EQ(FileNames(pack.folder).size(), 2u);
}

// The run that removes an empty folder holds its lock until the folder is gone: whoever takes
// the lock next finds no folder in place, never one that is about to go.
TEST(SafeOutput, AnEmptyFolderGoesBeforeItsLockIsGivenBack) {
#ifdef _WIN32
  GTEST_SKIP() << "an open folder cannot be removed on Windows: the waiter keeps it in place";
#endif
  TempDir dir;
  const fs::path folder = dir / "e_img";
  int seenInPlace = 0;
  for (int round = 0; round < 1000; ++round) {
    fs::create_directory(folder);
    platform::OutputFolder holder(folder);
    ASSERT_TRUE(holder.TryLock());
    platform::OutputFolder waiter(folder);
    std::atomic<bool> go{false};
    std::thread taker([&] {
      while (!go.load()) {
      }
      while (!waiter.TryLock()) {
      }
      if (waiter.StillInPlace()) ++seenInPlace;
    });
    go.store(true);
    EXPECT_TRUE(holder.RemoveIfEmpty());
    taker.join();
  }
  EXPECT_EQ(seenInPlace, 0) << "a waiting run took the lock of a folder about to be removed";
}

TEST(SafeOutput, RepeatedBlockIsEncodedOnce) {
  TempDir dir;
  const SamplePicture block = samples::CompressedPicture(
      samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 600, 9));
  const samples::Container c = samples::RepeatedPicture(block, 100);
  const fs::path source = dir / "repeated.raw";
  WriteFileBytes(source, c.bytes);
  platform::CreateImageFolder(dir / "repeated_img");
  testing::RecordingHost host;
  extract::ExtractionRun run(source, dir / "repeated_img", host);
  run.Execute();
  EXPECT_EQ(run.Summary().pngFromBlocks, 1) << "the same block was encoded more than once";
  EXPECT_EQ(run.Summary().repeated, 99);
  EXPECT_EQ(run.Summary().skipped, 99);  // the entries between run backwards
  EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), "1 picture skiped due error"), 99);
  EXPECT_EQ(FileNames(dir / "repeated_img"),
            std::set<std::string>{OutputName(block, c.dataStarts[0])});
  testing::ExpectPngShows(dir / "repeated_img" / OutputName(block, c.dataStarts[0]), block.pixels);
}

TEST(SafeOutput, OverlappingEntriesEndWithTheBudgetErrorAndTheEarlierPicturesWhole) {
  TempDir dir;
  const samples::Container c = samples::OverlappingPictures(200000, 100);
  const fs::path source = dir / "overlap.raw";
  WriteFileBytes(source, c.bytes);
  const ProcessResult run = RunExtractor({"--quiet", "--max-output", "1000000", source.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "kelvane-extract: " + source.string() + ": " +
                         platform::EOutputBudget(1000000).Message() +
                         " --max-output SIZE raises the limit; 0 lifts it.\n");
  // Pictures of 199,988, 199,987, ... bytes: five fit in 1,000,000 bytes, the sixth does not.
  std::set<std::string> expected;
  for (int k = 0; k < 5; ++k) {
    const std::int32_t start = c.dataStarts[2 * static_cast<std::size_t>(k)];
    const std::string name = "65-" + std::to_string(start) + ".unkn";
    expected.insert(name);
    EXPECT_EQ(ReadFileBytes(dir / "overlap_img" / name),
              Bytes(c.bytes.begin() + start, c.bytes.begin() + c.picbase + 200000));
  }
  EXPECT_EQ(FileNames(dir / "overlap_img"), expected);

  // Without a limit the same container runs to its end.
  const ProcessResult unlimited = RunExtractor({"--quiet", "--max-output=0", source.string()});
  EXPECT_EQ(unlimited.exitCode, 0) << unlimited.err;
  EXPECT_EQ(FileNames(dir / "overlap_img").size(), 100u);
}

}  // namespace
}  // namespace kelvane
