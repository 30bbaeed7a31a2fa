// The words every output of kelvane gives entries and counts: the listing, the test, the JSON
// records, the gallery page, the packer's report and the window's summary take them from here
// (since 1.3). <kelvane/kelvane.h> includes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvane/types.h"

namespace kelvane {
inline namespace v1 {

// A count and its noun, for one and for many. %s: the count.
struct CountWords {
  std::string_view one;
  std::string_view many;
};
inline constexpr CountWords kEntryWords{"1 entry", "%s entries"};
inline constexpr CountWords kPictureWords{"1 picture", "%s pictures"};
inline constexpr CountWords kPixelBlockWords{"1 pixel block", "%s pixel blocks"};
inline constexpr CountWords kStoredPngWords{"1 stored PNG", "%s stored PNG"};
inline constexpr CountWords kUnknownWords{"1 unknown", "%s unknown"};

// "1 entry", "2,345 entries".
std::string Counted(std::int64_t count, const CountWords& words);

// An entry's place in the directory and where its data starts, as the listing's columns and the
// gallery's table name them; after a word of what became of it, why (%s).
inline constexpr std::string_view kColumnIndex = "index";
inline constexpr std::string_view kColumnStart = "start";
inline constexpr std::string_view kBecause = ": %s";

// What is said of a source that cannot be read: the message of Error::Code::NotFound, and the
// window's box.
inline constexpr std::string_view kFileNotFound = "file not found!";

}  // namespace v1
}  // namespace kelvane
