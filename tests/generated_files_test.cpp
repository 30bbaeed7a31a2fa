// Files committed to the repository that generators make: the sample container and the
// application icons. Each is made afresh and must equal the committed file byte for byte, so that
// neither can drift from its generator.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
const fs::path kSourceDir = KELVANE_SOURCE_DIR;

// The generator writes into a scratch folder, so the committed sample is only read and a failing
// run leaves it as it was.
TEST(GeneratedFiles, SampleContainerIsWhatTheGeneratorMakes) {
  testing::TempDir dir;
  const auto run =
      testing::RunProcess(KELVANE_MKRAW_PATH, {"sample", (dir / "icons.raw").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto made = testing::ReadFileBytes(dir / "icons.raw");
  // Two empty byte vectors compare equal, so an empty result must stop the test before the
  // comparison.
  ASSERT_FALSE(made.empty());
  // Comparing inside EXPECT_TRUE keeps the bytes of both files out of the failure output.
  EXPECT_TRUE(made == testing::ReadFileBytes(kSourceDir / "samples" / "icons.raw"))
      << "samples/icons.raw differs from `kelvane-mkraw sample`: regenerate it";
}

TEST(GeneratedFiles, ApplicationIconsAreWhatTheGeneratorMakes) {
  testing::TempDir dir;
  const auto run = testing::RunProcess(KELVANE_MKICON_PATH, {dir.Path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The macro expands inside the braces to a comma-separated list of sizes; a size of 16, say,
  // needs a committed kelvane-16.png.
  for (const int size : {KELVANE_ICON_SIZES}) {
    const std::string name = "kelvane-" + std::to_string(size) + ".png";
    SCOPED_TRACE(name);
    const auto made = testing::ReadFileBytes(dir / name);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(made == testing::ReadFileBytes(kSourceDir / "src" / "app" / "icons" / name))
        << "the committed icon differs from `kelvane-mkicon`: regenerate it";
  }
}

// The inputs are the committed PNGs, not fresh ones, so this test checks only the packing step.
// After the PNGs are regenerated, the .ico may have to be made again too.
TEST(GeneratedFiles, WindowsIconIsMadeOfTheCommittedIcons) {
  testing::TempDir dir;
  // The output path goes first; the PNG paths follow in the order of the size list.
  std::vector<std::string> args{(dir / "kelvane.ico").string()};
  for (const int size : {KELVANE_ICON_SIZES}) {
    args.push_back(
        (kSourceDir / "src" / "app" / "icons" / ("kelvane-" + std::to_string(size) + ".png"))
            .string());
  }
  const auto run = testing::RunProcess(KELVANE_MKICO_PATH, args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto made = testing::ReadFileBytes(dir / "kelvane.ico");
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(made == testing::ReadFileBytes(kSourceDir / "src" / "app" / "win32" / "kelvane.ico"))
      << "src/app/win32/kelvane.ico differs from `kelvane-mkico` over the icons: regenerate it";
}

}  // namespace
}  // namespace kelvane
