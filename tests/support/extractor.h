// What the tests of kelvane-extract share: the program, a run of it, the names its pictures get
// and the check that a PNG it wrote shows the pixels it was made from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/process.h"

namespace kelvane::testing {

// The kelvane-extract of this build.
const std::filesystem::path& ExtractorPath();

// Runs kelvane-extract with `args` to its end.
ProcessResult RunExtractor(const std::vector<std::string>& args,
                           const ProcessOptions& options = {});

// The names of the files that an extraction of `source` into its image folder writes, by entry
// in directory order. Fails the calling test when the extraction fails.
std::vector<std::string> ExtractedNames(const std::filesystem::path& source);

// The kelvane-pack of this build, and a run of it to its end.
const std::filesystem::path& PackerPath();
ProcessResult RunPacker(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The file name a picture gets when its data starts at `dataStart`: compressed pictures and
// stored PNG files end in ".png", anything else in ".unkn".
std::string OutputName(const samples::SamplePicture& picture, std::int32_t dataStart);

// Fails the calling test unless libpng decodes the PNG at `path` to exactly the pixels of
// `pixels` (as many whole rows as it holds): red from byte 2, green 1, blue 0, alpha 3.
void ExpectPngShows(const std::filesystem::path& path, const samples::PixelBlock& pixels);

}  // namespace kelvane::testing
