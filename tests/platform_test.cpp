#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "support/files.h"
#include "support/png_check.h"

namespace kelvane::platform {
namespace {

using kelvane::testing::ReadFileBytes;
using kelvane::testing::TempDir;

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(FormatText, ReplacesEachPlaceholderInTurn) {
  EXPECT_EQ(FormatText("Cannot write file %s: %s", {"/a b/c.png", "No space"}),
            "Cannot write file /a b/c.png: No space");
  EXPECT_EQ(FormatText("100% %s", {"sure"}), "100% sure");
  EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and %s");
}

// A name as a word of a shell command: what the shell makes of it is the name's very bytes.
TEST(MatchesPattern, TakesShellPatternsWhole) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*", "32-1838.png", true},
      {"32-*.png", "32-1838.png", true},
      {"32-*.png", "32-1838.png.bak", false},
      {"*.png", "x.unkn", false},
      {"?2-*", "32-1", true},
      {"?2-*", "2-1", false},
      {"[0-9][0-9]-*", "48-3315.png", true},
      {"[0-9][0-9]-*", "128-11232.png", false},  // two digits, then "-"
      {"[!1]*", "128-11232.png", false},
      {"[^1]*", "255-16463.png", true},
      {"[]x]", "]", true},
      {"[a-]", "-", true},
      {"[", "[", true},  // a "[" that opens no set is itself
      {"a[b", "a[b", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"*a*b*c", "xaxbxbxc", true},
      {"*a*b*c", "xaxbxbx", false},
      {"**.png", ".png", true},
      {"*.PNG", "1-2.png", false},  // no case folding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(ShellWord, TheShellGivesBackEveryByte) {
  const std::vector<std::string> names = {"icons.raw",
                                          "",
                                          "it's",
                                          "a b\t$HOME `x` \"q\" \\ *.raw",
                                          "Gr\xC3\xBC\xC3\x9F"
                                          "e.raw",
                                          "\xFF.raw",
                                          "caf\xE9'\xED\xA0\x80\nend",
                                          "'\xC3",
                                          "-n"};
  for (const std::string& name : names) {
    const std::string word = platform::ShellWord(name);
    EXPECT_EQ(platform::WellFormedText(word), word) << word;
#ifndef _WIN32
    std::unique_ptr<FILE, int (*)(FILE*)> shell(popen(("printf %s " + word).c_str(), "r"), pclose);
    ASSERT_TRUE(shell);
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, shell.get())) > 0;)
      out.append(buffer, n);
    EXPECT_EQ(out, name) << word;
#endif
  }
  EXPECT_EQ(platform::ShellWord("it's"), "'it'\\''s'");
  EXPECT_EQ(platform::ShellWord("\xFF.raw"), "\"$(printf '\\377')\"'.raw'");
}

TEST(FileStream, WritesEveryByteAcrossItsBufferAndReplacesAnOldFile) {
  TempDir dir;
  const auto path = dir / "out.bin";
  { std::ofstream(path) << std::string(500000, 'x'); }
  // Writes of many sizes: small ones gathered in the buffer, large ones straight through.
  const auto bytes = Counting(300000);
  {
    FileStream file(path);
    std::size_t at = 0;
    for (std::size_t size : {1u, 4u, 65535u, 3u, 70000u, 65536u, 12u, 0u}) {
      file.Write(std::span(bytes).subspan(at, size));
      at += size;
    }
    file.Write(std::span(bytes).subspan(at));
    file.Close();
    file.Close();  // a second close does nothing
  }
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST(FileStream, DestroyedWithoutCloseKeepsWhatWasWritten) {
  TempDir dir;
  const auto path = dir / "partial.bin";
  const auto bytes = Counting(1000);
  {
    FileStream file(path);
    file.Write(bytes);
  }
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST(FileStream, CannotCreateNamesThePath) {
  TempDir dir;
  const auto path = dir / "missing folder" / "x.png";
  try {
    FileStream file(path);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    // The message is the path alone; the reason is the system's own words (on Windows as
    // FormatMessage gives them), apart from it.
    EXPECT_EQ(e.Message(), "Cannot create file " + path.string());
    EXPECT_EQ(e.Reason(), testing::MissingFolderReason());
  }
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

#ifdef _WIN32
TEST(FileStream, FullDiskIsAnErrorNotASilentShortFile) {
  GTEST_SKIP() << "Windows has no device that is always full (/dev/full)";
}
#else
TEST(FileStream, FullDiskIsAnErrorNotASilentShortFile) {
  FileStream file("/dev/full");
  file.Write(Counting(100));  // gathered in the buffer; the disk is asked at Close
  try {
    file.Close();
    FAIL() << "a write to a full disk was reported as success";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Cannot write file /dev/full: No space left on device");
  }
}

TEST(FileStream, LargeWriteToFullDiskFailsAtOnce) {
  FileStream file("/dev/full");
  EXPECT_THROW(file.Write(Counting(200000)), EWriteError);
}

// Runs in a child process: the limit and the ignored signal must not outlive the test.
[[noreturn]] void WriteUnderFileSizeLimit(const std::filesystem::path& path) {
  const rlimit limit{10000, 10000};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    FileStream file(path);
    file.Write(Counting(30000));
    file.Close();
  } catch (const EWriteError& e) {
    const bool named = e.Message().rfind("Cannot write file " + path.string() + ": ", 0) == 0;
    ::_exit(named && std::filesystem::file_size(path) == 10000 ? 0 : 2);
  }
  ::_exit(1);
}

// A file size limit makes write() stop part way: the stream must report it, not carry on.
TEST(FileStreamDeathTest, FileSizeLimitIsReportedAsAWriteError) {
  TempDir dir;
  EXPECT_EXIT(WriteUnderFileSizeLimit(dir / "limited.bin"), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(ByteBuffer, GrowsZeroFilledAndKeepsItsBytes) {
  ByteBuffer buffer(3);
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.data(), buffer.data() + 3),
            (std::vector<std::uint8_t>{0, 0, 0}));
  buffer[0] = 7;
  buffer[2] = 9;
  for (std::size_t size = 4; size < 100000; size += 997) {
    buffer.Resize(size);
    buffer[size - 1] = 5;  // every byte up to the size is usable
  }
  buffer.Resize(5);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[2], 9);
  EXPECT_EQ(buffer[3], 5);
  buffer.Resize(3000);
  EXPECT_EQ(buffer[1000], 0)
      << "a byte cut off by a shrink must read 0 when the buffer grows again";
  EXPECT_EQ(buffer[2999], 0);
  buffer.ShrinkToFit();
  EXPECT_EQ(buffer.size(), 3000u);
  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(moved[0], 7);
  EXPECT_EQ(buffer.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  ByteBuffer target(10);
  target = std::move(moved);  // its own ten bytes are given back (the leak checker sees to that)
  EXPECT_EQ(target.size(), 3000u);
  EXPECT_EQ(target[2], 9);
  EXPECT_TRUE(ByteBuffer(0).empty());
  EXPECT_THROW(ByteBuffer(SIZE_MAX / 2), EOutOfMemory);

  // For overwriting: the size is right and the bytes written so far stay through growth.
  ByteBuffer scratch = ByteBuffer::ForOverwrite(4);
  ASSERT_EQ(scratch.size(), 4u);
  for (std::uint8_t i = 0; i < 4; ++i) scratch[i] = static_cast<std::uint8_t>(i + 1);
  scratch.ResizeForOverwrite(300000);
  EXPECT_EQ(scratch.size(), 300000u);
  EXPECT_EQ(std::vector<std::uint8_t>(scratch.data(), scratch.data() + 4),
            (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_THROW(scratch.ResizeForOverwrite(SIZE_MAX / 2), EOutOfMemory);
  EXPECT_EQ(scratch.size(), 300000u) << "a refused growth leaves the buffer as it was";
}

TEST(MemoryStream, AppendsInOrder) {
  MemoryStream stream;
  const auto bytes = Counting(10);
  stream.Write(std::span(bytes).first(3));
  stream.Write({});
  stream.Write(std::span(bytes).subspan(3));
  EXPECT_TRUE(std::ranges::equal(stream.Bytes(), bytes));
}

}  // namespace
}  // namespace kelvane::platform
