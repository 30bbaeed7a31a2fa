// kelvane-pack against a hostile PNG author, a hostile container author and a hostile local user:
// what an edited file or a container claims costs no more than its own bytes (memory peaks under a
// limit of address space far above what the packer needs, and far below what the claims ask);
// two packs never replace one file at once and never lose an edit; a replaced file keeps its
// permissions and group; only a regular file is ever replaced; the leftovers of a killed pack go.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/process.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::ChildProcess;
using testing::FileNames;
using testing::PackerPath;
using testing::ProcessResult;
using testing::ReadFileBytes;
using testing::RunExtractor;
using testing::RunPacker;
using testing::TempDir;
using testing::WriteFileBytes;

#ifndef _WIN32

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What a pack holds beside what its work needs: the program, its threads' stacks and heaps.
constexpr long kBaseKb = 32L << 10;

// A PNG file of `width` x `height` RGBA pixels, all of them clear black but for the first row,
// `first` (4 bytes a pixel), made a row at a time: it is never held.
Bytes StreamedPng(std::uint32_t width, std::uint32_t height, const Bytes& first = {}) {
  Bytes row(1 + std::size_t{4} * width, 0);
  z_stream z{};
  deflateInit(&z, 9);
  Bytes idat;
  Bytes piece(std::size_t{1} << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin() + 1, row.end(), 0);
    if (y == 0) std::copy(first.begin(), first.end(), row.begin() + 1);
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const bool last = y + 1 == height;
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), piece.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return samples::PngOfImageData(width, height, idat);
}

// Another file of `side` x `side` over 10 bytes than samples::PngOfDeclaredSide.
Bytes OtherTenBytes(std::uint32_t side) {
  return samples::PngOfImageData(side, side, {0x78, 0x9C, 2, 2, 2, 2, 2, 2, 2, 2});
}

// A pack run under a limit of address space (none under a sanitizer, whose own reservations pass
// any such limit).
ProcessResult PackUnder(std::uint64_t addressSpace, const std::vector<std::string>& args) {
  if (kSanitized) return RunPacker(args);
  std::vector<std::string> all{"--as=" + std::to_string(addressSpace), PackerPath().string()};
  all.insert(all.end(), args.begin(), args.end());
  return testing::RunProcess("/usr/bin/prlimit", all);
}

#endif

#ifndef _WIN32

// Edited PNG files whose chunks claim 2 GiB, and stored ones whose headers claim a great many
// pixels over a few bytes: refused for what they are, each holding no more than its bytes, on
// as many threads as there are files. A stored PNG file of 256 MiB of pixels replaced by another
// is checked a row at a time.
TEST(PackSafety, WhatAFileClaimsCostsNoMoreThanItsBytes) {
  TempDir dir;
  constexpr std::uint64_t kLimit = std::uint64_t{256} << 20;
  struct Case {
    const char* what;
    std::vector<samples::SamplePicture> pictures;
    std::vector<Bytes> edits;  // for the pictures in order
    std::string words;         // of the error
    bool packs = false;
  };
  const auto blocks = [](int count) {
    return std::vector<samples::SamplePicture>(
        count,
        samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 3)));
  };
  const auto stored = [](const Bytes& png, int count) {
    return std::vector<samples::SamplePicture>(count, samples::UnknownPicture(png, 16));
  };
  const std::vector<Case> cases{
      {"chunks of 2 GiB",
       blocks(4),
       {samples::PngWithLongChunk("tEXt"), samples::PngWithLongChunk("zTXt"),
        samples::PngWithLongChunk("iTXt"), samples::PngWithLongChunk("sPLT")},
       "its chunk tEXt at 33 claims 2147483647 bytes, and the file has 108 left"},
      {"stored files of 16384 x 16384 over 10 bytes", stored(samples::PngOfDeclaredSide(16384), 3),
       std::vector<Bytes>(3, OtherTenBytes(16384)), "it is no PNG file that can be read (IDAT:"},
      {"stored files of 46000 x 46000", stored(samples::PngOfDeclaredSide(46000), 2),
       std::vector<Bytes>(2, OtherTenBytes(46000)),
       "The container claims more work than this run allows"},
      {"a stored file of 256 MiB of pixels, replaced",
       stored(StreamedPng(8192, 8192), 1),
       {StreamedPng(8192, 8192, {0xFF, 0, 0, 0xFF})},
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = dir / "c.raw";
    fs::remove_all(dir / "c_img");
    WriteFileBytes(source, samples::BuildContainer(c.pictures).bytes);
    const std::vector<std::string> names = testing::ExtractedNames(source);
    ASSERT_EQ(names.size(), c.edits.size());
    for (std::size_t k = 0; k < names.size(); ++k)
      WriteFileBytes(dir / "c_img" / names[k], c.edits[k]);
    const ProcessResult run = PackUnder(kLimit, {"-n", "-j", std::to_string(names.size()),
                                                 source.string(), (dir / "c_img").string()});
    if (c.packs) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err.rfind("kelvane-pack: " + names[0] + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
    if (!kSanitized) {
      EXPECT_LT(run.maxRssKb, kBaseKb) << "resident for " << c.what;
    }
  }
}

// One pixel block of 64 MiB from a stream of 64 KB: unchanged or edited, the pack holds the
// pixels of its edited file once, beside pieces of the rest.
TEST(PackSafety, APixelBlockIsHeldOnce) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory says nothing of the packer's";
  TempDir dir;
  constexpr std::uint64_t kPixels = std::uint64_t{64} << 20;
  const fs::path source = dir / "big.raw";
  WriteFileBytes(source, samples::BuildContainer({samples::ZerosPicture(kPixels, 255)}).bytes);
  const std::vector<std::string> names = testing::ExtractedNames(source);
  ASSERT_EQ(names.size(), 1u);
  const fs::path file = dir / "big_img" / names[0];
  const long most = static_cast<long>(kPixels / 1024) * 3 / 2 + kBaseKb;
  const ProcessResult same =
      RunPacker({"-n", "--json", source.string(), (dir / "big_img").string()});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_NE(same.out.find("\"layout\":\"same\""), std::string::npos) << same.out;
  EXPECT_LT(same.maxRssKb, most);
  // The edit: a red first row.
  const std::uint32_t rows = static_cast<std::uint32_t>(kPixels / (4 * 255));
  Bytes red(std::size_t{4} * 255, 0);
  for (std::size_t x = 0; x < 255; ++x) red[4 * x] = red[4 * x + 3] = 0xFF;
  const Bytes edited = StreamedPng(255, rows, red);
  WriteFileBytes(file, edited);
  const fs::path made = dir / "new.raw";
  const ProcessResult pack = RunPacker(
      {"-q", "-j", "1", source.string(), (dir / "big_img").string(), "-o", made.string()});
  EXPECT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_LT(pack.maxRssKb, most);
  const std::vector<std::string> again = testing::ExtractedNames(made);
  ASSERT_EQ(again.size(), 1u);
  const testing::DecodedPng png =
      testing::DecodeWithLibpng(ReadFileBytes(dir / "new_img" / again[0]));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.height, rows);
  EXPECT_EQ(png.rows[0][0], 0xFF);
  EXPECT_EQ(png.rows[0][1], 0x00);
  EXPECT_EQ(png.rows[1][0], 0x00);
}

#endif

// A container extracted, with one of its pixel blocks edited so that it keeps its size (the data
// starts, and so the names, stay as they are), in a scratch folder of its own.
struct Edited {
  TempDir dir;
  fs::path source = dir / "icons.raw";
  fs::path folder = dir / "icons_img";
  Bytes container;
  std::vector<std::string> names;

  explicit Edited(const samples::ContainerLayout& layout = {}) {
    container = samples::BuildContainer(samples::SamplePack(), layout).bytes;
    WriteFileBytes(source, container);
    names = testing::ExtractedNames(source);
    // The sample's picture 2, 32 x 32, made flat: it takes less room than it did.
    WriteFileBytes(folder / names[2],
                   testing::EncodeWithLibpng(Bytes(std::size_t{4} * 32 * 32, 0x80), 32, 32));
  }
};

// The lock of the file at `path`, taken as another pack would take it.
struct HeldLock {
  explicit HeldLock(const fs::path& path)
      : file(*platform::InputFile::Open(path)), lock(platform::FileLock::TryTake(file)) {}
  platform::InputFile file;
  std::optional<platform::FileLock> lock;
};

// While another pack holds the file a pack would replace, the pack fails at once and writes
// nothing.
TEST(PackSafety, AFileAnotherPackHoldsIsNotReplaced) {
  Edited e;
  const fs::path made = e.dir / "new.raw";
  WriteFileBytes(made, Bytes{'o', 'l', 'd'});
  for (const auto& [args, held] : std::vector<std::pair<std::vector<std::string>, fs::path>>{
           {{"--in-place", e.source.string(), e.folder.string()}, e.source},
           {{e.source.string(), e.folder.string(), "-o", made.string()}, made}}) {
    SCOPED_TRACE(held.filename().string());
    const HeldLock other(held);
    ASSERT_TRUE(other.lock);
    const ProcessResult run = RunPacker(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvane-pack: another pack is replacing " + held.string() +
                           " (--wait waits for it to end)\n");
    EXPECT_EQ(ReadFileBytes(e.source), e.container);
    EXPECT_EQ(ReadFileBytes(made), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(testing::TemporaryNames(e.dir.Path()).empty());
  }
}

// The temporary files a killed pack leaves beside the file it replaces (and its backup) are
// removed by the next pack of that file; files that merely look alike stay (none differs from a
// leftover in letter case alone: on Windows that would be the same file).
TEST(PackSafety, LeftoversOfAKilledPackAreRemovedByTheNext) {
  Edited e;
  const std::vector<std::string> leftovers{".icons.raw.kelvane-0a1b2c3d",
                                           ".icons.raw~.kelvane-zzzz0000"};
  const std::vector<std::string> alike{".icons.raw.kelvane-0a1b2c3_", ".other.raw.kelvane-0a1b2c3d",
                                       ".icons.raw.kelvane-0a1b2c3"};
  for (const auto& name : leftovers) WriteFileBytes(e.dir / name, Bytes(100, 1));
  for (const auto& name : alike) WriteFileBytes(e.dir / name, Bytes(100, 2));
  const ProcessResult run = RunPacker({"-q", "--in-place", e.source.string(), e.folder.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testing::TemporaryNames(e.dir.Path()),
            std::set<std::string>(alike.begin(), alike.end()));
}

#ifndef _WIN32

// With --wait a pack waits while another holds the file, and packs the file that stands there
// when it gets the lock: a container put in place meanwhile (its unknown picture changed) keeps
// that change beside the edit.
TEST(PackSafety, AWaitingPackPacksWhatStandsThereWhenItsTurnComes) {
  Edited e;
  // The folder says nothing of the unknown picture: it is kept as the container has it.
  fs::remove(e.folder / e.names[11]);
  std::optional<HeldLock> other(std::in_place, e.source);
  ChildProcess waiting(PackerPath(),
                       {"-q", "--wait", "--in-place", e.source.string(), e.folder.string()});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(waiting.Running()) << "a pack went on while another held the file";
  // Another pack's container: the same, but for its unknown picture's bytes.
  Bytes theirs = e.container;
  const std::string unknown = e.names[11];
  const auto start = static_cast<std::size_t>(std::stoul(unknown.substr(unknown.find('-') + 1)));
  theirs[start + 5] ^= 0x55;
  WriteFileBytes(e.dir / "theirs.raw", theirs);
  fs::rename(e.dir / "theirs.raw", e.source);
  other.reset();
  const ProcessResult done = waiting.Wait();
  EXPECT_EQ(done.exitCode, 0) << done.err;
  // Extracted again: the other pack's unknown picture, and the edit.
  fs::remove_all(e.folder);
  const std::vector<std::string> names = testing::ExtractedNames(e.source);
  const Bytes unknownOfTheirs(theirs.begin() + static_cast<std::ptrdiff_t>(start),
                              theirs.begin() + static_cast<std::ptrdiff_t>(start) + 96);
  EXPECT_EQ(ReadFileBytes(e.folder / names[11]), unknownOfTheirs)
      << "the other pack's change was lost";
  EXPECT_EQ(testing::DecodeWithLibpng(ReadFileBytes(e.folder / names[2])).rows[0][0], 0x80)
      << "the edit was lost";
}

// A container that changes (in place, as a program that takes no lock changes it) while it is
// packed is left as it is: the pack fails and writes nothing. Packed in place, a byte is added
// to it; packed into a NEW that stands (whose lock tells when the pack has begun), a byte of
// the 20 MiB before its marker is changed and its time of change put back: a pack of a large
// original copies those bytes from its file and never holds them.
TEST(PackSafety, AFileThatChangesWhileItIsPackedIsLeftAsItIs) {
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "into NEW");
    TempDir dir;
    const fs::path source = dir / "big.raw";
    const fs::path made = dir / "new.raw";
    samples::ContainerLayout layout;
    if (!inPlace) layout.marker = 20 << 20;
    WriteFileBytes(source, samples::BuildContainer(
                               {samples::ZerosPicture(std::uint64_t{64} << 20, 255)}, layout)
                               .bytes);
    WriteFileBytes(made, Bytes{'o', 'l', 'd'});
    const std::vector<std::string> names = testing::ExtractedNames(source);
    Bytes red(std::size_t{4} * 255, 0xFF);
    WriteFileBytes(
        dir / "big_img" / names[0],
        StreamedPng(255, static_cast<std::uint32_t>((std::uint64_t{64} << 20) / 1020), red));
    const std::vector<std::string> args =
        inPlace ? std::vector<std::string>{"-q",
                                           "-j",
                                           "1",
                                           "--in-place",
                                           source.string(),
                                           (dir / "big_img").string()}
                : std::vector<std::string>{
                      "-q", "-j",         "2", source.string(), (dir / "big_img").string(),
                      "-o", made.string()};
    ChildProcess pack(PackerPath(), args);
    const fs::path locked = inPlace ? source : made;
    for (int round = 0; round < 2000 && HeldLock(locked).lock; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Bytes after = ReadFileBytes(source);
    if (inPlace) {
      std::ofstream(source, std::ios::binary | std::ios::app) << 'x';
      after.push_back('x');
    } else {
      // Its time of change put back, as a copy that keeps times does.
      const fs::file_time_type written = fs::last_write_time(source);
      {
        std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(1000);
        file << 'x';
      }
      fs::last_write_time(source, written);
      after[1000] = 'x';
    }
    const ProcessResult run = pack.Wait();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kelvane-pack: " + source.string() +
                           " changed while it was packed: nothing was written\n");
    EXPECT_EQ(ReadFileBytes(source), after);
    EXPECT_EQ(ReadFileBytes(made), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(testing::TemporaryNames(dir.Path()).empty());
  }
}

// What a pack replaces keeps its permissions and group, the backup too; a new NEW takes the
// original's, as far as the user's umask lets them through.
// NEW is begun while the pack is made, the bytes no pack changes first: it is the container the
// pack checked, byte for byte (as written whole after a backup), whether its pictures stay in
// their area or move to a new one at its end; and nothing of it is left when the pack fails
// after it was begun (a file refused, a file too large to be written).
// A large original is read only where the pack looks (its header, directory and pictures), and
// the rest of NEW is copied from its file: the bytes around the container, 20 MiB before it and
// 5 MiB after, come through as they were.
class BegunNew : public ::testing::TestWithParam<samples::ContainerLayout> {};

TEST_P(BegunNew, WholeOrGone) {
  Edited e(GetParam());
  const fs::path made = e.dir / "new.raw";
  const fs::path backedUp = e.dir / "copy.raw";
  const auto sameAsWrittenWhole = [&](const std::string& layout) {
    WriteFileBytes(backedUp, e.container);
    ASSERT_EQ(
        RunPacker({"-q", "--in-place", "--backup", backedUp.string(), e.folder.string()}).exitCode,
        0);
    const ProcessResult run =
        RunPacker({"-q", "--json", e.source.string(), e.folder.string(), "-o", made.string()});
    ASSERT_EQ(run.exitCode, 0) << layout << run.err;
    EXPECT_NE(run.out.find("\"layout\":\"" + layout + "\""), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(made), ReadFileBytes(backedUp)) << layout;
    fs::remove(made);
  };
  sameAsWrittenWhole("in-place");
  // An unknown picture grown far past the area: the pictures move to the end.
  const auto unknown = std::find_if(e.names.begin(), e.names.end(),
                                    [](const std::string& n) { return n.ends_with(".unkn"); });
  ASSERT_NE(unknown, e.names.end());
  Bytes grown = ReadFileBytes(e.folder / *unknown);
  grown.resize(grown.size() + 100000, 0x5A);
  WriteFileBytes(e.folder / *unknown, grown);
  sameAsWrittenWhole("moved");

  const std::set<std::string> before = FileNames(e.dir.Path());
  // Too large to be written: the file begun fails, and goes.
  const ProcessResult limited = testing::RunProcess(
      "/bin/sh", {"-c", "ulimit -f 64; exec \"$0\" -q \"$1\" \"$2\" -o \"$3\"",
                  PackerPath().string(), e.source.string(), e.folder.string(), made.string()});
  EXPECT_NE(limited.exitCode, 0);
  EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
  // A file refused: the pack fails once the file begun is under way.
  WriteFileBytes(e.folder / e.names[2],
                 testing::EncodeWithLibpng(Bytes(std::size_t{4} * 8 * 8, 0x80), 8, 8));
  EXPECT_EQ(RunPacker({"-q", e.source.string(), e.folder.string(), "-o", made.string()}).exitCode,
            1);
  EXPECT_EQ(FileNames(e.dir.Path()), before);
  EXPECT_TRUE(testing::TemporaryNames(e.dir.Path()).empty());
}

// A large container of no pictures whose header puts its directory (of one entry) 19 MiB before
// it: that entry is read with the rest a pack may change, and NEW is the original, byte for byte.
TEST(PackSafety, ADirectoryFarFromItsHeaderIsReadWithIt) {
  TempDir dir;
  const std::int32_t marker = 20 << 20;
  Bytes none =
      samples::BuildContainer(samples::SamplePack(), samples::ContainerLayout{.marker = marker})
          .bytes;
  // The directory's offset: the marker + 60 + twice pheader.
  const std::int32_t pheader = -((marker + 60 - (1 << 20)) / 2);
  std::memcpy(none.data() + marker + 40, &pheader, sizeof pheader);
  WriteFileBytes(dir / "none.raw", none);
  fs::create_directory(dir / "empty");
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(jobs);
    const fs::path made = dir / "new.raw";
    const ProcessResult run = RunPacker({"-q", "-j", jobs, (dir / "none.raw").string(),
                                         (dir / "empty").string(), "-o", made.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(made), none);
    fs::remove(made);
  }
}

INSTANTIATE_TEST_SUITE_P(PackSafety, BegunNew,
                         ::testing::Values(samples::ContainerLayout{},
                                           samples::ContainerLayout{.marker = 20 << 20,
                                                                    .trailingBytes = 5 << 20}),
                         [](const auto& param) { return param.index == 0 ? "Small" : "Large"; });

// A container of no pictures (a negative pheader) whose header puts its directory far past the
// end: nothing changes, and nothing of the source past its end is looked at; and a NEW that
// cannot be made is told only after every file refused.
TEST(PackSafety, NothingPastTheEndIsReadAndRefusalsComeFirst) {
  Edited e;
  Bytes none = e.container;
  const std::size_t at = static_cast<std::size_t>(100 + 40);  // the builder's marker, pheader
  const std::int32_t pheader = std::numeric_limits<std::int32_t>::min() + 500000000;
  std::memcpy(none.data() + at, &pheader, sizeof pheader);
  const fs::path empty = e.dir / "empty";
  fs::create_directory(empty);
  WriteFileBytes(e.dir / "none.raw", none);
  const ProcessResult same = RunPacker(
      {"-q", (e.dir / "none.raw").string(), empty.string(), "-o", (e.dir / "n.raw").string()});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(ReadFileBytes(e.dir / "n.raw"), none);

  WriteFileBytes(e.folder / e.names[2],
                 testing::EncodeWithLibpng(Bytes(std::size_t{4} * 8 * 8, 0x80), 8, 8));
  const ProcessResult refused = RunPacker(
      {"-q", e.source.string(), e.folder.string(), "-o", (e.dir / "missing" / "n.raw").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find(e.names[2]), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Cannot create"), std::string::npos) << refused.err;
}

TEST(PackSafety, PermissionsAndGroupAreKept) {
  const auto mode = [](const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  };
  const auto group = [](const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_gid;
  };
  // As root any group can be given; as anyone else one of the user's own.
  const gid_t other = ::geteuid() == 0 ? 4242 : ::getegid();
  for (const mode_t kept : {0600u, 0444u, 0640u}) {
    SCOPED_TRACE(std::to_string(kept));
    Edited e;
    ASSERT_EQ(::chown(e.source.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod(e.source.c_str(), kept), 0);
    const ProcessResult run =
        RunPacker({"-q", "--in-place", "--backup", e.source.string(), e.folder.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(ReadFileBytes(e.source), e.container);
    for (const fs::path& path : {e.source, fs::path(e.source.string() + "~")}) {
      EXPECT_EQ(mode(path), kept) << path;
      EXPECT_EQ(group(path), other) << path;
    }
  }
  Edited e;
  ASSERT_EQ(::chmod(e.source.c_str(), 0666), 0);
  const fs::path made = e.dir / "new.raw";
  const auto pack = [&](const char* umask) {
    return testing::RunProcess(
        "/bin/sh",
        {"-c", std::string("umask ") + umask + "; exec \"$0\" -q \"$1\" \"$2\" -o \"$3\"",
         PackerPath().string(), e.source.string(), e.folder.string(), made.string()});
  };
  ASSERT_EQ(pack("027").exitCode, 0);
  EXPECT_EQ(mode(made), 0640u) << "a new NEW: the original's, as the umask lets them through";
  ASSERT_EQ(::chmod(made.c_str(), 0604), 0);
  ASSERT_EQ(pack("077").exitCode, 0);
  EXPECT_EQ(mode(made), 0604u) << "a NEW replaced keeps its own";
}

// A folder, a named pipe, a socket or a device where a file would be put in place is refused
// before any work, and stays as it was: NEW, the backup, an icon file.
TEST(PackSafety, OnlyARegularFileIsReplaced) {
  Edited e;
  const fs::path target = e.dir / "target";
  struct Node {
    const char* what;
    std::function<void()> make;
    fs::file_type type;
  };
  std::vector<Node> nodes{
      {"a folder", [&] { fs::create_directory(target); }, fs::file_type::directory},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, target.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       fs::file_type::socket}};
  if (::geteuid() == 0) {
    // A device node of our own, never the system's: the null device's numbers.
    nodes.push_back({"a device",
                     [&] { ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
                     fs::file_type::character});
  }
  const std::string packs = "kelvane-pack: " + target.string() +
                            " is a folder, a device, a named pipe or a socket: a new container is "
                            "put in place of a regular file only\n";
  const std::string icon = "kelvane-extract: " + e.source.string() + ": Cannot create file " +
                           target.string() + " (it is a folder, a device, a named pipe or a " +
                           "socket, and only a regular file is replaced)\n";
  for (const Node& node : nodes) {
    SCOPED_TRACE(node.what);
    node.make();
    const ProcessResult asNew =
        RunPacker({e.source.string(), e.folder.string(), "-o", target.string()});
    EXPECT_EQ(asNew.exitCode, 1);
    EXPECT_EQ(asNew.err, packs);
    const ProcessResult asIcon = RunExtractor({"--ico", target.string(), e.source.string()});
    EXPECT_EQ(asIcon.exitCode, 1);
    EXPECT_EQ(asIcon.err, icon);
    EXPECT_EQ(fs::symlink_status(target).type(), node.type);
    fs::remove(target);
  }
  ASSERT_EQ(::mkfifo((e.source.string() + "~").c_str(), 0600), 0);
  const ProcessResult backup =
      RunPacker({"--in-place", "--backup", e.source.string(), e.folder.string()});
  EXPECT_EQ(backup.exitCode, 1);
  EXPECT_NE(backup.err.find("icons.raw~ is a folder, a device"), std::string::npos) << backup.err;
  EXPECT_TRUE(fs::is_fifo(e.source.string() + "~"));
  EXPECT_EQ(ReadFileBytes(e.source), e.container);
  EXPECT_TRUE(testing::TemporaryNames(e.dir.Path()).empty());
}

// A want of memory is said as the rest of kelvane says it: here, where a picture of 96 MiB and
// the stream made of it do not both fit.
TEST(PackSafety, AWantOfMemoryIsOutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than this limit";
  TempDir dir;
  const fs::path source = dir / "big.raw";
  constexpr std::uint64_t kPixels = std::uint64_t{96} << 20;
  WriteFileBytes(source, samples::BuildContainer({samples::ZerosPicture(kPixels, 255)}).bytes);
  const std::vector<std::string> names = testing::ExtractedNames(source);
  WriteFileBytes(dir / "big_img" / names[0],
                 StreamedPng(255, static_cast<std::uint32_t>(kPixels / 1020), Bytes(1020, 0xFF)));
  const ProcessResult run = PackUnder(
      std::uint64_t{180} << 20, {"-n", "-j", "1", source.string(), (dir / "big_img").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Out of memory"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
}

#endif

}  // namespace
}  // namespace kelvane
