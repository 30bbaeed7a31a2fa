/*
 * Spells the file names of pictures and reads them back. FileNameOf gives the one spelling that
 * counts as exact, and ReadFileName also accepts looser ones but notes the difference, which is
 * what IsOutputName decides by. NameBeforeToolSuffix only cuts text: it checks no number ranges,
 * so its result can still be refused by ReadFileName.
 */
#include "extract/picture_name.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace kelvane::extract {

std::string FileNameOf(std::uint8_t width, std::int32_t dataStart, Kind kind) {
  const char* extension = kind == Kind::Unknown ? ".unkn" : ".png";
  return std::to_string(width) + "-" + std::to_string(dataStart) + extension;
}

// Scans digits, a dash and digits, then keeps the stem up to there: in "32-612_upscaled.PNG" the
// dash is at 2 and the suffix starts at 6, which gives "32-612.png".
std::optional<std::string> NameBeforeToolSuffix(std::string_view saved) {
  const std::size_t dot = saved.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(saved.substr(dot));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension != ".png" && extension != ".unkn") return std::nullopt;
  const std::string_view stem = saved.substr(0, dot);
  const auto digits = [&](std::size_t from) {
    std::size_t to = from;
    while (to < stem.size() && stem[to] >= '0' && stem[to] <= '9') ++to;
    return to;
  };
  const std::size_t dash = digits(0);
  if (dash == 0 || dash >= stem.size() || stem[dash] != '-') return std::nullopt;
  const std::size_t end = digits(dash + 1);
  if (end == dash + 1 || end == stem.size()) return std::nullopt;  // no start, or no suffix
  const char first = stem[end];
  // A second dash starts a suffix only before a character that is no digit: "32-612-copy" passes,
  // "32-612-7" and "32-612-" do not.
  const bool dashWord =
      first == '-' && end + 1 < stem.size() && !(stem[end + 1] >= '0' && stem[end + 1] <= '9');
  if (first != '_' && first != ' ' && first != '(' && first != '.' && first != '~' && !dashWord) {
    return std::nullopt;
  }
  return std::string(stem.substr(0, end)) + extension;
}

std::optional<NamedPicture> ReadFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension != ".png" && extension != ".unkn") return std::nullopt;
  const std::string_view stem = name.substr(0, dot);
  // Splitting at the first dash leaves a negative start its own minus: "32--5" is width 32 and
  // start -5.
  const std::size_t dash = stem.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  const std::string_view width = stem.substr(0, dash);
  const std::string_view start = stem.substr(dash + 1);
  // Digits only, but for the start's one minus: no plus, no blanks.
  if (start.empty() || start.front() == '+' || width.front() == '+') return std::nullopt;
  int w = 0;
  std::int64_t p = 0;
  const auto widthRead = std::from_chars(width.data(), width.data() + width.size(), w);
  const auto startRead = std::from_chars(start.data(), start.data() + start.size(), p);
  // Both numbers must use up their text, or "12a" would pass as 12.
  if (widthRead.ec != std::errc() || widthRead.ptr != width.data() + width.size() ||
      startRead.ec != std::errc() || startRead.ptr != start.data() + start.size()) {
    return std::nullopt;
  }
  // Checked before the casts below narrow the values: a width of 256 would otherwise become 0.
  if (w < 0 || w > 255 || p < INT32_MIN || p > INT32_MAX) return std::nullopt;
  NamedPicture named;
  named.width = static_cast<std::uint8_t>(w);
  named.dataStart = static_cast<std::int32_t>(p);
  named.png = extension == ".png";
  // Writing the numbers out again shows any respelling: "032" reads as 32 but does not match "32",
  // and "-0" does not match "0".
  named.exact =
      std::to_string(w) == width && std::to_string(p) == start && name.substr(dot) == extension;
  return named;
}

bool IsOutputName(std::string_view name) {
  if (name == kGalleryPage || name == kManifestFile) return true;
  const std::optional<NamedPicture> named = ReadFileName(name);
  return named && named->exact;
}

}  // namespace kelvane::extract
