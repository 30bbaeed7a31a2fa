// The words every output gives an entry: its picture's kind and its action, and where it lies.
// The listing, the test, the JSON records, the gallery page, the packer's report and the choice
// of entries by kind all take them from here, with the counts of entries and pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/entry_report.h"
#include "kelvane/types.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {

// "png" (a stored PNG file), "block" (a pixel block), "unknown".
std::string_view KindWord(Kind kind);
// The kind a word names; nothing for any other word.
std::optional<Kind> KindOfWord(std::string_view word);
// "write", "skip", "repeat", "nothing", "fail".
std::string_view ActionWord(Action action);

// "entry 4 at 1838, width 32": where an entry is, for messages; the width only for an entry that
// holds a picture.
std::string EntryPlace(const Entry& report);

// What is said of an error that ended a run or a look: its message, then for a picture that
// could not be inflated (`failed`) where it is and why, else the system's reason.
std::string ErrorText(const platform::Exception& error, const std::optional<Entry>& failed);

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
inline std::string Counted(std::int64_t count, const CountWords& words) {
  return platform::FormatText(count == 1 ? words.one : words.many,
                              {platform::GroupedThousands(static_cast<std::uint64_t>(count))});
}
// An entry's place in the directory and where its data starts, as the listing's columns and the
// gallery's table name them; after a word of what became of it, why.
inline constexpr std::string_view kColumnIndex = "index";
inline constexpr std::string_view kColumnStart = "start";
inline constexpr std::string_view kBecause = ": %s";

}  // namespace kelvane::extract
