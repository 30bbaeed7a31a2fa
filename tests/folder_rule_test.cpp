// The image folder beside a source, and the command line of the extractor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "extract/run.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "support/temp_dir.h"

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

TEST(SelectSource, CreatesTheFolderOnceAndReusesIt) {
  TempDir dir;
  extract::SelectSource(dir / "icons.raw");
  EXPECT_EQ(extract::SourcePath, dir / "icons.raw");
  EXPECT_EQ(extract::ImageFolder, dir / "icons_img");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "icons_img"));
  { std::ofstream(dir / "icons_img" / "keep") << "x"; }
  extract::SelectSource(dir / "icons.raw");
  EXPECT_TRUE(std::filesystem::exists(dir / "icons_img" / "keep"));
}

TEST(SelectSource, PlainFileOrMissingParentFailsWithTheFolderPath) {
  TempDir dir;
  { std::ofstream(dir / "pack_img") << "not a folder"; }
  try {
    extract::SelectSource(dir / "pack.raw");
    FAIL() << "a plain file was taken for the folder";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), (dir / "pack_img").string());
  }
  // The paths hold the new values all the same.
  EXPECT_EQ(extract::SourcePath, dir / "pack.raw");
  EXPECT_EQ(extract::ImageFolder, dir / "pack_img");
  // Only one level is created.
  EXPECT_THROW(extract::SelectSource(dir / "a" / "b.raw"), platform::Exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

TEST(ParseArgs, OptionsSourcesAndErrors) {
  using Action = cli::Arguments::Action;
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    bool open, quiet;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {{"a.raw"}, Action::Run, false, false, {"a.raw"}},
      {{"--quiet", "a.raw", "--open", "b.raw"}, Action::Run, true, true, {"a.raw", "b.raw"}},
      {{"--", "--open", "-"}, Action::Run, false, false, {"--open", "-"}},
      {{"a.raw", "--help"}, Action::Help, false, false, {"a.raw"}},
      {{"-h"}, Action::Help, false, false, {}},
      {{}, Action::UsageError, false, false, {}},
      {{"--quiet"}, Action::UsageError, false, true, {}},
      {{"--verbose", "a.raw"}, Action::UsageError, false, false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = cli::ParseArgs(c.args);
    EXPECT_EQ(parsed.action, c.action);
    if (c.action == Action::Run) {
      EXPECT_EQ(parsed.open, c.open);
      EXPECT_EQ(parsed.quiet, c.quiet);
      EXPECT_EQ(parsed.sources, c.sources);
    }
    if (c.action == Action::UsageError) {
      EXPECT_FALSE(parsed.error.empty());
    }
  }
}

}  // namespace
}  // namespace kelvane
