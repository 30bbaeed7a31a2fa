// The image folder beside a source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extract/image_folder.h"
#include "platform/exceptions.h"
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
  EXPECT_EQ(extract::ImageFolderFor("/data/icons.raw").native(), "/data/icons_img");
  EXPECT_EQ(extract::ImageFolderFor("/data/iconpack").native(), "/data/icon_img");
  EXPECT_EQ(extract::ImageFolderFor("/data/Grüße.raw").native(), "/data/Grüße_img");
  EXPECT_EQ(extract::ImageFolderFor("/d/a b;$(touch x).raw").native(), "/d/a b;$(touch x)_img");
  EXPECT_EQ(extract::ImageFolderFor("").native(), "_img");
}

TEST(CreateImageFolder, CreatesTheFolderOnceAndReusesIt) {
  TempDir dir;
  EXPECT_TRUE(extract::CreateImageFolder(dir / "icons_img"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "icons_img"));
  { std::ofstream(dir / "icons_img" / "keep") << "x"; }
  EXPECT_FALSE(extract::CreateImageFolder(dir / "icons_img"));
  EXPECT_TRUE(std::filesystem::exists(dir / "icons_img" / "keep"));
}

TEST(CreateImageFolder, PlainFileOrMissingParentFailsWithTheFolderPath) {
  TempDir dir;
  { std::ofstream(dir / "pack_img") << "not a folder"; }
  try {
    extract::CreateImageFolder(dir / "pack_img");
    FAIL() << "a plain file was taken for the folder";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), (dir / "pack_img").string());
  }
  // Only one level is created.
  EXPECT_THROW(extract::CreateImageFolder(dir / "a" / "b_img"), platform::Exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

}  // namespace
}  // namespace kelvane
