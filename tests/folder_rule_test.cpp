// The image folder beside a source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/image_folders.h"
#include "extract/image_folder.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "platform/text.h"
#include "support/files.h"

namespace kelvane {
namespace {

using kelvane::testing::TempDir;

TEST(DropLastCharacters, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"icons.raw", 4, "icons"},
      {"Grüße.raw", 4, "Grüße"},
      {"图标.raw", 4, "图标"},
      {"a图标", 2, "a"},
      {"iconpack", 4, "icon"},
      {"abc", 4, ""},
      {"", 4, ""},
      {"x\xF0\x9F\x98\x80", 1, "x"},  // a four-byte character
      {"ab\x80\x80", 2, "ab"},        // stray continuation bytes count one each
      {"ab\xC3", 1, "ab"},            // a lead byte cut short counts alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DropLastCharacters(c.text, c.count), c.expected) << c.text;
  }
}

TEST(ImageFolder, IsTheSourceLessFourCharactersAndImg) {
  struct Case {
    const char* source;
    const char* folder;
  };
  const Case cases[] = {
      {"/data/icons.raw", "/data/icons_img"},
      {"/data/iconpack", "/data/icon_img"},
      {"/data/Grüße.raw", "/data/Grüße_img"},
      {"/d/a b;$(touch x).raw", "/d/a b;$(touch x)_img"},
      // Five, four and three characters: a name of exactly four loses them all and leaves
      // "_img" beside it; only a shorter name keeps its whole name, so that the folder never
      // leaves the source's own folder.
      {"/data/abcde", "/data/a_img"},
      {"/data/abcd", "/data/_img"},
      {"/data/abc", "/data/abc_img"},
      {"/data/.raw", "/data/_img"},
      {"/data/图标.ra", "/data/图_img"},
      {"/data/图标.r", "/data/_img"},
      {"/data/图标", "/data/图标_img"},
      {"sub/pics/abc", "sub/pics/abc_img"},
      {"abcd", "_img"},
      {"abc", "abc_img"},
      {"", "_img"},
#ifdef _WIN32
      // Windows paths, whose parts a backslash separates too.
      {"C:\\data\\icons.raw", "C:\\data\\icons_img"},
      {"C:\\data\\abc", "C:\\data\\abc_img"},
      {"C:\\Grüße\\图标.raw", "C:\\Grüße\\图标_img"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Text(extract::ImageFolderFor(platform::PathFromText(c.source))), c.folder)
        << c.source;
  }
}

TEST(CreateImageFolder, CreatesTheFolderOnceAndReusesIt) {
  TempDir dir;
  EXPECT_TRUE(platform::CreateImageFolder(dir / "icons_img"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "icons_img"));
  { std::ofstream(dir / "icons_img" / "keep") << "x"; }
  EXPECT_FALSE(platform::CreateImageFolder(dir / "icons_img"));
  EXPECT_TRUE(std::filesystem::exists(dir / "icons_img" / "keep"));
}

TEST(CreateImageFolder, PlainFileOrMissingParentFailsWithTheFolderPath) {
  TempDir dir;
  { std::ofstream(dir / "pack_img") << "not a folder"; }
  try {
    platform::CreateImageFolder(dir / "pack_img");
    FAIL() << "a plain file was taken for the folder";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), (dir / "pack_img").string());
    EXPECT_EQ(e.Reason(), testing::FileInTheWayReason());
  }
#ifndef _WIN32  // links to folders need a right on Windows
  // A dangling link where the folder goes is named as such.
  std::filesystem::create_symlink(dir / "nowhere", dir / "linked_img");
  try {
    platform::CreateImageFolder(dir / "linked_img");
    FAIL() << "a folder was made through a dangling link";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), (dir / "linked_img").string());
    EXPECT_EQ(e.Reason(), "a symbolic link stands at that path");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
#endif
  // Only one level is created.
  EXPECT_THROW(platform::CreateImageFolder(dir / "a" / "b_img"), platform::Exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

// Sources in hand side by side under -C DIR --parents: a folder made for one that wrote nothing
// goes once no other source in hand has its folder inside it, and only then, so that the final
// folders are those of taking the sources one after another.
TEST(ImageFolders, AFolderMadeOnTheWayGoesOnceNoSourceInHandNeedsIt) {
  namespace fs = std::filesystem;
  TempDir dir;
  cli::Arguments args;
  args.directory = platform::PathText(dir / "out");
  args.parents = true;
  cli::ImageFolders folders(args);
  const fs::path a = fs::path("games") / "a.raw";
  const fs::path b = fs::path("games") / "b.raw";
  cli::ImageFolders::Prepared first = folders.Prepare(a);
  EXPECT_EQ(first.made, (std::vector<fs::path>{dir / "out", dir / "out" / "games"}));
  EXPECT_TRUE(folders.Busy(a));
  EXPECT_FALSE(folders.Busy(b));
  cli::ImageFolders::Prepared second = folders.Prepare(b);
  EXPECT_TRUE(second.made.empty());
  folders.Finished(a, std::move(first), false);
  EXPECT_TRUE(fs::is_directory(dir / "out" / "games")) << "b's folder goes there";
  EXPECT_FALSE(folders.Busy(a));
  folders.Finished(b, std::move(second), false);
  EXPECT_FALSE(fs::exists(dir / "out")) << "made for sources that wrote nothing";

  // One that wrote keeps the folders, and its image folder is its own from then on.
  cli::ImageFolders::Prepared again = folders.Prepare(a);
  fs::create_directory(again.folder);
  std::ofstream(again.folder / "32-0.png") << "x";
  folders.Finished(a, std::move(again), true);
  EXPECT_THROW(folders.Prepare(fs::path("games") / "a.xyz"), platform::Exception);
  EXPECT_TRUE(fs::exists(dir / "out" / "games" / "a_img" / "32-0.png"));
}

}  // namespace
}  // namespace kelvane
