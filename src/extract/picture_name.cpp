#include "extract/picture_name.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace kelvane::extract {

std::string FileNameOf(std::uint8_t width, std::int32_t dataStart, output::PictureKind kind) {
  const char* extension = kind == output::PictureKind::Unknown ? ".unkn" : ".png";
  return std::to_string(width) + "-" + std::to_string(dataStart) + extension;
}

bool IsOutputName(std::string_view name) {
  if (name == kGalleryPage) return true;
  // WIDTH-START.EXT exactly as PictureName spells it: numbers with no leading zeros or signs
  // beyond START's own minus, WIDTH within 0 to 255, START a signed 32-bit value.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  if (extension != ".png" && extension != ".unkn") return false;
  const std::string_view stem = name.substr(0, dot);
  const std::size_t dash = stem.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view width = stem.substr(0, dash);
  const std::string_view start = stem.substr(dash + 1);
  int w = 0;
  std::int64_t p = 0;
  const auto widthRead = std::from_chars(width.data(), width.data() + width.size(), w);
  const auto startRead = std::from_chars(start.data(), start.data() + start.size(), p);
  if (widthRead.ec != std::errc() || widthRead.ptr != width.data() + width.size() ||
      startRead.ec != std::errc() || startRead.ptr != start.data() + start.size()) {
    return false;
  }
  if (w < 0 || w > 255 || p < INT32_MIN || p > INT32_MAX) return false;
  return std::to_string(w) == width && std::to_string(p) == start;
}

}  // namespace kelvane::extract
