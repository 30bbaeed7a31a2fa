// Real faults around a run: a disk that fills up, a folder that cannot be written, a source that
// goes away, names that shells and byte counts get wrong, a decompression bomb and a directory
// of millions of entries. Where the kernel refuses a way of making the fault (a namespace, a
// second user), the test says so and is skipped.
#include <gtest/gtest.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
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
#include "support/process.h"
#include "support/recording_host.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kelvane::testing::FileNames;
using kelvane::testing::MakeStandInOpener;
using kelvane::testing::OutputName;
using kelvane::testing::ProcessResult;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RecordingHost;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using kelvane::testing::Text;
using kelvane::testing::WaitForFile;
using kelvane::testing::WithPathFirst;
using kelvane::testing::WriteFileBytes;
using samples::SamplePicture;

const fs::path& kExtract = kelvane::testing::ExtractorPath();

// A path made of UTF-8 text.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

SamplePicture Noise(int width, int height, std::uint32_t seed) {
  return samples::CompressedPicture(
      samples::MakePicture(samples::PictureStyle::Noise, width, height, seed), 1);
}

SamplePicture Stored(std::size_t size, std::uint8_t width) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  data[0] = 0x41;
  return samples::UnknownPicture(std::move(data), width);
}

// Two small pictures that fit, then a large one: a stored block or a PNG of noise.
std::vector<SamplePicture> FillingPack(bool largePng) {
  return {Stored(2000, 8),
          samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 1)),
          largePng ? Noise(255, 400, 2) : Stored(400000, 9)};
}

// The pictures before the one that filled the disk are there, whole.
void ExpectEarlierPicturesWhole(const fs::path& folder, const std::vector<SamplePicture>& pictures,
                                const samples::Container& c) {
  EXPECT_EQ(ReadFileBytes(folder / OutputName(pictures[0], c.dataStarts[0])), pictures[0].data);
  EXPECT_TRUE(kelvane::testing::DecodeWithLibpng(
                  ReadFileBytes(folder / OutputName(pictures[1], c.dataStarts[1])))
                  .ok);
}

// A filling pack written as full.raw into a fresh folder.
struct FillingSource {
  explicit FillingSource(bool largePng)
      : pictures(FillingPack(largePng)), c(samples::BuildContainer(pictures)) {
    WriteFileBytes(source, c.bytes);
  }
  TempDir dir;
  std::vector<SamplePicture> pictures;
  samples::Container c;
  fs::path source = dir / "full.raw";
};

[[maybe_unused]] void ExpectDiskFullRun(const ProcessResult& run, const FillingSource& f) {
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const fs::path folder = f.dir / "full_img";
  const std::string failing = (folder / OutputName(f.pictures[2], f.c.dataStarts[2])).string();
  EXPECT_TRUE(run.err.starts_with("kelvane-extract: " + f.source.string() + ": Cannot write file " +
                                  failing + ": "))
      << run.err;
  EXPECT_EQ(run.out.find("done..."), std::string::npos) << "a failed run reported success";
  ExpectEarlierPicturesWhole(folder, f.pictures, f.c);
  // Nothing else: no temporary file is left.
  EXPECT_EQ(FileNames(folder),
            (std::set<std::string>{OutputName(f.pictures[0], f.c.dataStarts[0]),
                                   OutputName(f.pictures[1], f.c.dataStarts[1])}));
}

// A file size limit set as a user's shell sets it (ulimit -f), the extractor started with every
// signal at its default: the write past the limit fails ("File too large") instead of the signal
// ending the program, and the run ends as on a full disk, the same for any number of threads.
TEST(FaultInjection, FileSizeLimitInTheMiddleOfAPictureEndsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sets no file size limit on a child process";
#else
  for (const bool largePng : {false, true}) {
    for (const char* jobs : {"1", "7"}) {
      SCOPED_TRACE(std::string(largePng ? "in the middle of a PNG" : "in a stored picture") + ", " +
                   jobs + " threads");
      const FillingSource f(largePng);
      const ProcessResult run =
          RunProcess("/bin/sh", {"-c", "ulimit -f 97 && exec \"$0\" --jobs \"$1\" \"$2\"",
                                 kExtract.string(), jobs, f.source.string()});
      ExpectDiskFullRun(run, f);
    }
  }
#endif
}

// The disk fills up for real: a tiny memory file system in a namespace of the test's own.
TEST(FaultInjection, FullFileSystemInTheMiddleOfAPictureEndsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows (and Wine) mount no small file system for one test";
#else
  if (RunProcess("/usr/bin/unshare", {"-rm", "true"}).exitCode != 0) {
    GTEST_SKIP() << "the kernel does not let this test make a mount namespace (unshare -rm)";
  }
  for (const bool largePng : {false, true}) {
    SCOPED_TRACE(largePng ? "in the middle of a PNG" : "in the middle of a stored picture");
    const FillingSource f(largePng);
    const TempDir& dir = f.dir;
    fs::create_directory(dir / "full_img");
    fs::create_directory(dir / "kept");
    // Inside the namespace: a 128 KiB file system over the image folder, the run, and the
    // folder's contents copied out before the namespace (and the file system) ends.
    const std::string script =
        "mount -t tmpfs -o size=128k kelvane \"$1/full_img\" || exit 99\n"
        "\"$2\" \"$1/full.raw\"; code=$?\n"
        "cp -r \"$1/full_img/.\" \"$1/kept/\"\n"
        "exit $code\n";
    const ProcessResult run =
        RunProcess("/usr/bin/unshare",
                   {"-rm", "sh", "-c", script, "sh", dir.Path().string(), kExtract.string()});
    if (run.exitCode == 99) GTEST_SKIP() << "tmpfs cannot be mounted here: " << run.err;
    const std::string failing =
        (dir / "full_img" / OutputName(f.pictures[2], f.c.dataStarts[2])).string();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "kelvane-extract: " + f.source.string() + ": Cannot write file " + failing +
                           ": No space left on device\n");
    EXPECT_EQ(run.out.find("done..."), std::string::npos);
    ExpectEarlierPicturesWhole(dir / "kept", f.pictures, f.c);
  }
#endif
}

#ifndef _WIN32
// Runs the extractor with `args` as a user the folder's rights bind: as "nobody" when the tests
// run as root (who writes anywhere); nothing when that cannot be done here.
std::optional<ProcessResult> RunExtractorUnprivileged(const std::vector<std::string>& args) {
  if (::geteuid() != 0) return RunProcess(kExtract, args);
  const std::vector<std::string> drop{"--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> probe = drop;
  probe.push_back("true");
  if (RunProcess("/usr/bin/setpriv", probe).exitCode != 0) return std::nullopt;
  std::vector<std::string> command = drop;
  command.push_back(kExtract.string());
  command.insert(command.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/setpriv", command);
}

// A scratch folder that every user may enter and read.
void OpenToEveryone(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}
#endif

// A folder its user may not write in.
TEST(FaultInjection, ReadOnlyImageFolderIsAClearError) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine does not enforce a folder's access rights; FileHeldOpenWithoutSharing "
                  "meets a file that cannot be written instead";
#else
  TempDir dir;
  OpenToEveryone(dir.Path());
  const samples::Container c = samples::BuildContainer({Stored(100, 5)});
  const auto source = dir / "ro.raw";
  WriteFileBytes(source, c.bytes);
  fs::create_directory(dir / "ro_img");
  fs::permissions(dir / "ro_img", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const std::optional<ProcessResult> run = RunExtractorUnprivileged({source.string()});
  if (!run)
    GTEST_SKIP() << "cannot run as another user (setpriv) to meet a folder root could write";
  EXPECT_EQ(run->exitCode, 1);
  EXPECT_EQ(run->err, "kelvane-extract: " + source.string() + ": Cannot create file " +
                          (dir / "ro_img" /
                           OutputName(samples::UnknownPicture(Bytes{0x41}, 5), c.dataStarts[0]))
                              .string() +
                          " (Permission denied)\n");
  EXPECT_EQ(run->out.find("done..."), std::string::npos);
#endif
}

// A drop box: a folder its user may write in but not read (d-wx). Pictures are made in it as in
// any other; what cannot be done without reading it (the lock, removing leftovers) is left out.
TEST(FaultInjection, WriteOnlyImageFolderTakesThePictures) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine does not enforce a folder's access rights";
#else
  TempDir dir;
  OpenToEveryone(dir.Path());
  const std::vector<SamplePicture> pictures{
      Stored(100, 5),
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 4))};
  const samples::Container c = samples::BuildContainer(pictures);
  const auto source = dir / "drop.raw";
  WriteFileBytes(source, c.bytes);
  fs::create_directory(dir / "drop_img");
  const fs::perms writeOnly = fs::perms::owner_write | fs::perms::owner_exec |
                              fs::perms::group_write | fs::perms::group_exec |
                              fs::perms::others_write | fs::perms::others_exec;
  fs::permissions(dir / "drop_img", writeOnly);
  const std::optional<ProcessResult> run = RunExtractorUnprivileged({"--quiet", source.string()});
  if (!run) GTEST_SKIP() << "cannot run as another user (setpriv) to meet a folder root could read";
  EXPECT_EQ(run->exitCode, 0) << run->err;
  EXPECT_EQ(run->err, "");
  fs::permissions(dir / "drop_img", fs::perms::owner_all);
  EXPECT_EQ(FileNames(dir / "drop_img"),
            (std::set<std::string>{OutputName(pictures[0], c.dataStarts[0]),
                                   OutputName(pictures[1], c.dataStarts[1])}));
  EXPECT_EQ(ReadFileBytes(dir / "drop_img" / OutputName(pictures[0], c.dataStarts[0])),
            pictures[0].data);
  testing::ExpectPngShows(dir / "drop_img" / OutputName(pictures[1], c.dataStarts[1]),
                          pictures[1].pixels);
#endif
}

#ifdef _WIN32
// A picture's file held open elsewhere without sharing cannot be replaced: a clear error, the
// earlier picture whole, and the file held open untouched.
TEST(FaultInjection, FileHeldOpenWithoutSharingIsAClearError) {
  TempDir dir;
  const std::vector<SamplePicture> pictures{Stored(100, 5), Stored(120, 6)};
  const samples::Container c = samples::BuildContainer(pictures);
  const auto source = dir / "held.raw";
  WriteFileBytes(source, c.bytes);
  fs::create_directory(dir / "held_img");
  const fs::path held = dir / "held_img" / OutputName(pictures[1], c.dataStarts[1]);
  WriteFileBytes(held, Bytes{1, 2, 3});
  const HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const ProcessResult run = RunProcess(kExtract, {source.string()});
  CloseHandle(handle);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.starts_with("kelvane-extract: " + source.string() + ": Cannot create file " +
                                  held.string() + " ("))
      << run.err;
  EXPECT_EQ(run.out.find("done..."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "held_img" / OutputName(pictures[0], c.dataStarts[0])),
            pictures[0].data);
  EXPECT_EQ(ReadFileBytes(held), (Bytes{1, 2, 3}));
  for (const std::string& name : FileNames(dir / "held_img")) EXPECT_NE(name.front(), '.');
}
#endif

TEST(FaultInjection, SourceThatGoesAwayOrShrinksAfterItWasChosen) {
  TempDir dir;
  const samples::Container c = samples::BuildContainer({Stored(300, 5), Stored(300, 6)});
  const auto source = dir / "gone.raw";
  WriteFileBytes(source, c.bytes);

  const fs::path folder = extract::ImageFolderFor(source);
  platform::CreateImageFolder(folder);
  const auto run = [&](RecordingHost& host) {
    extract::ExtractionRun(source, folder, host).Execute();
  };
  fs::remove(source);
  RecordingHost gone;
  run(gone);
  EXPECT_EQ(gone.messages, std::vector<std::string>{"file not found!"});
  EXPECT_TRUE(gone.lines.empty());

  // Cut inside the directory: a clear error. Cut inside the last picture: that picture is
  // skipped, the first one written. Never are zero bytes taken for data.
  {
    WriteFileBytes(source, Bytes(c.bytes.begin(), c.bytes.begin() + c.offset + 4));
    RecordingHost shrunk;
    try {
      run(shrunk);
      ADD_FAILURE() << "a directory cut short was read";
    } catch (const platform::Exception& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("The picture directory of 3 entries"))
          << e.what();
    }
    EXPECT_TRUE(shrunk.opened.empty());
  }
  {
    WriteFileBytes(source, Bytes(c.bytes.begin(), c.bytes.end() - 100));
    RecordingHost shrunk;
    run(shrunk);
    EXPECT_EQ(std::count(shrunk.lines.begin(), shrunk.lines.end(), "1 picture skiped due error"),
              1);
    EXPECT_EQ(FileNames(folder),
              (std::set<std::string>{OutputName(Stored(300, 5), c.dataStarts[0])}));
  }
}

TEST(FaultInjection, AwkwardNamesKeepTheirPicturesAndOpenAsOneArgument) {
  struct Case {
    std::string source, folder;
  };
  const Case cases[] = {
      {"with space.raw", "with space_img"},
      {"Grüße.raw", "Grüße_img"},
      {"图标.raw", "图标_img"},
      {"iconpack", "icon_img"},
#ifdef _WIN32
      // What cmd.exe would make something of.
      {"a & b ^ c %PATH% !x!.raw", "a & b ^ c %PATH% !x!_img"},
#else
      {"a b;$(touch pwned) `id` 'q'.raw", "a b;$(touch pwned) `id` 'q'_img"},
      {"#50% off?.raw", "#50% off?_img"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    const samples::Container container = samples::BuildContainer({Stored(64, 7)});
    const fs::path source = dir / PathOf(c.source);
    WriteFileBytes(source, container.bytes);
#ifdef _WIN32
    // Windows opens folders through its shell, with no stand-in to record what it was asked.
    const ProcessResult run = RunProcess(kExtract, {Text(source)});
#else
    const auto record = dir / "opened";
    const auto bin = MakeStandInOpener(dir / "bin", record);
    const ProcessResult run = RunProcess(kExtract, {"--open", Text(source)}, WithPathFirst(bin));
    EXPECT_EQ(WaitForFile(record), "1\n" + Text(dir / PathOf(c.folder)) + "\n");
#endif
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FileNames(dir / PathOf(c.folder)),
              (std::set<std::string>{"7-" + std::to_string(container.dataStarts[0]) + ".unkn"}));
    EXPECT_TRUE(run.out.ends_with("Path to images: " + Text(dir / PathOf(c.folder)) + "\n"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
  }
}

// Deflated zeros that would inflate past what a 32-bit length counts: the run ends with
// "error" once the block reaches its limit, holding no more than that in memory.
TEST(FaultInjection, DecompressionBombEndsWithErrorInBoundedMemory) {
  Bytes bomb;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes chunk(1 << 16);
    const auto drain = [&](int flush) {
      do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        deflate(&z, flush);
        bomb.insert(bomb.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
      } while (z.avail_out == 0);
    };
    for (int i = 0; i < 2200; ++i) {  // 2.2 GiB of zeros
      z.next_in = const_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(zeros.size());
      drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    deflateEnd(&z);
  }
  ASSERT_LT(bomb.size(), 3u << 20) << "a couple of megabytes";
  SamplePicture picture;
  picture.kind = samples::PictureKind::Compressed;
  picture.width = 255;
  picture.data = bomb;
  TempDir dir;
  const samples::Container c = samples::BuildContainer({Stored(50, 3), picture});
  const auto source = dir / "bomb.raw";
  WriteFileBytes(source, c.bytes);
  const ProcessResult run = RunProcess(kExtract, {"--quiet", source.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "kelvane-extract: " + source.string() + ": error (entry 1 at " +
                         std::to_string(c.dataStarts[1]) +
                         ", width 255: the picture inflates to more than 2147483647 bytes)\n");
  EXPECT_EQ(FileNames(dir / "bomb_img").size(), 1u);
  EXPECT_LT(run.maxRssKb, 3L << 20) << "more than 3 GiB resident for a block limited to 2 GiB";
}

// Millions of directory entries, each too short to hold a picture: one line each, and no more
// memory than the source takes.
TEST(FaultInjection, MillionsOfTinyEntriesAreSkippedInBoundedMemory) {
  constexpr std::int32_t kEntries = 2000000;
  samples::Container c = samples::BuildContainer({Stored(12, 1)});
  // Rebuild the directory by hand: pheader + 2 entries counting up by 1, all from one record.
  const std::int32_t m = c.marker;
  Bytes bytes(c.bytes.begin(), c.bytes.begin() + m + 60);
  const auto put32 = [&](std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  };
  const std::int32_t pheader = kEntries - 2;
  put32(static_cast<std::size_t>(m) + 40, pheader);
  bytes.resize(static_cast<std::size_t>(m) + 60 + 2 * static_cast<std::size_t>(pheader), 'z');
  for (std::int32_t k = 0; k < kEntries; ++k) {
    bytes.push_back(static_cast<std::uint8_t>(k));
    bytes.push_back(static_cast<std::uint8_t>(k >> 8));
    bytes.push_back(static_cast<std::uint8_t>(k >> 16));
  }
  put32(static_cast<std::size_t>(m) + 56,
        static_cast<std::int32_t>(bytes.size()) - (m - 12));  // picbase: the end
  TempDir dir;
  const auto source = dir / "many.raw";
  WriteFileBytes(source, bytes);
  const ProcessResult run = RunProcess(kExtract, {source.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::size_t skipped = 0;
  for (std::size_t at = run.out.find("1 picture skiped due error\n"); at != std::string::npos;
       at = run.out.find("1 picture skiped due error\n", at + 1)) {
    ++skipped;
  }
  EXPECT_EQ(skipped, static_cast<std::size_t>(pheader) + 1);
  EXPECT_TRUE(fs::is_empty(dir / "many_img"));
  EXPECT_LT(run.maxRssKb * 1024, static_cast<long>(bytes.size()) + (64L << 20));
}

}  // namespace
}  // namespace kelvane
