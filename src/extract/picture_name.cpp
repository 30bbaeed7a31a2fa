#include "extract/picture_name.h"

#include "output/picture_output.h"

namespace kelvane::extract {

std::string PictureName(std::uint8_t width, std::int32_t dataStart, output::PictureKind kind) {
  const char* extension = kind == output::PictureKind::StoredPng    ? ".png"
                          : kind == output::PictureKind::PixelBlock ? ".zapf"
                                                                    : ".unkn";
  return std::to_string(width) + "-" + std::to_string(dataStart) + extension;
}

std::string FileNameOf(std::string_view pictureName, output::PictureKind kind) {
  if (kind == output::PictureKind::PixelBlock) return output::PngNameFor(pictureName);
  return std::string(pictureName);
}

bool IsOutputName(std::string_view name) {
  if (name == kGalleryPage) return true;
  const auto digits = [&name](std::size_t most) {
    std::size_t n = 0;
    while (n < name.size() && n < most && name[n] >= '0' && name[n] <= '9') ++n;
    name.remove_prefix(n);
    return n > 0;
  };
  const auto take = [&name](std::string_view part) {
    if (!name.starts_with(part)) return false;
    name.remove_prefix(part.size());
    return true;
  };
  if (!digits(3) || !take("-")) return false;
  take("-");
  if (!digits(10)) return false;
  return name == ".png" || name == ".unkn";
}

}  // namespace kelvane::extract
