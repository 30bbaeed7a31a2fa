// The texts of Explorer's shell extension. "%s" is replaced by platform::FormatText.
#pragma once

#include <string_view>

#include "kelvane/words.h"

namespace kelvane::explorer {

// The command on a container's menu, and the box that tells how it went.
inline constexpr std::string_view kExtractHere = "Extract pictures here";
inline constexpr std::string_view kExtracted = "Pictures extracted";
inline constexpr std::string_view kNotExtracted = "Pictures not extracted";
inline constexpr std::string_view kSomeNotExtracted = "Pictures extracted, not of every file";
// One line for each file: its name, then how many files went where, and what was passed over.
inline constexpr CountWords kFileWords{"1 file", "%s files"};
inline constexpr std::string_view kExtractedInto = "%s: %s in %s";
inline constexpr std::string_view kSkippedAfter = " (%s skipped)";
inline constexpr std::string_view kNotExtractedBecause = "%s: %s";
inline constexpr std::string_view kWithReason = "%s (%s)";
inline constexpr std::string_view kNoFileOfItsOwn = "%s: it is no file of its own";

}  // namespace kelvane::explorer
