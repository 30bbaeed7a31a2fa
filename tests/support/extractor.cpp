#include "support/extractor.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/json_lines.h"
#include "support/png_check.h"

namespace kelvane::testing {

const std::filesystem::path& ExtractorPath() {
  static const std::filesystem::path path = KELVANE_EXTRACT_PATH;
  return path;
}

ProcessResult RunExtractor(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(ExtractorPath(), args, options);
}

std::vector<std::string> ExtractedNames(const std::filesystem::path& source) {
  const ProcessResult run = RunExtractor({"--json", "--quiet", source.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& record : JsonLines(run.out)) {
    if (record["type"] == "entry" && record["action"] == "write") {
      names.push_back(record["name"].get<std::string>());
    }
  }
  return names;
}

const std::filesystem::path& PackerPath() {
  static const std::filesystem::path path = KELVANE_PACK_PATH;
  return path;
}

ProcessResult RunPacker(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(PackerPath(), args, options);
}

// Looks at the first byte only, so a damaged zlib stream still gets ".png"; empty data makes at()
// throw. Width 16 with data at 199 gives "16-199.png".
std::string OutputName(const samples::SamplePicture& picture, std::int32_t dataStart) {
  const std::uint8_t first = picture.data.at(0);
  const char* extension = first == 0x89 || first == 0x78 ? ".png" : ".unkn";
  return std::to_string(picture.width) + "-" + std::to_string(dataStart) + extension;
}

// A failed ASSERT returns from this function only; the calling test runs on unless it checks for
// the failure.
void ExpectPngShows(const std::filesystem::path& path, const samples::PixelBlock& pixels) {
  const auto png = DecodeWithLibpng(ReadFileBytes(path));
  ASSERT_TRUE(png.ok) << path << ": " << png.error;
  ASSERT_EQ(png.width, static_cast<std::uint32_t>(pixels.width));
  // Whole rows only, as the division drops a partial last one.
  const std::size_t rows = pixels.bgra.size() / 4 / static_cast<std::size_t>(pixels.width);
  ASSERT_EQ(png.height, rows);
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(pixels.width); ++x) {
      const std::uint8_t* in = &pixels.bgra[4 * (y * static_cast<std::size_t>(pixels.width) + x)];
      const std::uint8_t* out = &png.rows[y][4 * x];
      ASSERT_TRUE(out[0] == in[2] && out[1] == in[1] && out[2] == in[0] && out[3] == in[3])
          << path << " pixel " << x << "," << y;
    }
  }
}

}  // namespace kelvane::testing
