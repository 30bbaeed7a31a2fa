// The names of a run's pictures in the image folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvane/types.h"

namespace kelvane::extract {

// The name of the file a picture of `kind` leaves in the image folder: the width in decimal,
// "-", the data start in signed decimal, and ".png" (a stored PNG, and a pixel block's PNG file)
// or ".unkn" (unknown).
std::string FileNameOf(std::uint8_t width, std::int32_t dataStart, Kind kind);

// The page of the pictures that kelvane-extract --gallery writes into the image folder.
inline constexpr std::string_view kGalleryPage = "index.html";
// The manifest that kelvane-extract --manifest writes into the image folder.
inline constexpr std::string_view kManifestFile = "manifest.jsonl";

// What the name of a picture's file says: its width, its data start, and whether it is a PNG
// file (a stored PNG's, or a pixel block's) or unknown bytes.
struct NamedPicture {
  std::uint8_t width = 0;
  std::int32_t dataStart = 0;
  bool png = false;
  // Spelt exactly as a run spells it; otherwise a person respelt it (numbers with leading
  // zeros, an extension in capitals).
  bool exact = false;
};
// The picture's name in a file name that a tool saved it under: the picture's name with a suffix
// the tool added to its stem ("32-612_upscaled.png", "32-612 (1).png", "32-612-copy.png",
// "32-612 copy.PNG"), made "32-612.png"; nothing for a name of another shape.
std::optional<std::string> NameBeforeToolSuffix(std::string_view saved);
// Nothing for a name that is no picture's, however spelt.
std::optional<NamedPicture> ReadFileName(std::string_view name);

// Whether `name` is the name of a file a run writes: "WIDTH-START.png", "WIDTH-START.unkn", the
// gallery page or the manifest.
bool IsOutputName(std::string_view name);

}  // namespace kelvane::extract
