// The names of a run's pictures in the image folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/picture_kind.h"

namespace kelvane::extract {

// The name of the file a picture of `kind` leaves in the image folder: the width in decimal,
// "-", the data start in signed decimal, and ".png" (a stored PNG, and a pixel block's PNG file)
// or ".unkn" (unknown).
std::string FileNameOf(std::uint8_t width, std::int32_t dataStart, output::PictureKind kind);

// The page of the pictures that kelvane-extract --gallery writes into the image folder.
inline constexpr std::string_view kGalleryPage = "index.html";

// Whether `name` is the name of a file a run writes: "WIDTH-START.png", "WIDTH-START.unkn", or
// the gallery page.
bool IsOutputName(std::string_view name);

}  // namespace kelvane::extract
