// The texts of previews: the picture a thumbnail shows. "%s" is replaced by platform::FormatText.
#pragma once

#include <string_view>

namespace kelvane::preview {

inline constexpr std::string_view kCannotRead = "it cannot be read (%s)";
inline constexpr std::string_view kTooLarge = "it has %s bytes, more than a container holds";
inline constexpr std::string_view kNoPicture = "it holds no picture that can be shown";

}  // namespace kelvane::preview
