// The words every output gives an entry: its picture's kind and its action, and where it lies.
// The listing, the test, the JSON records, the gallery page and the choice of entries by kind
// all take them from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extract/entry_report.h"
#include "output/picture_kind.h"
#include "platform/exceptions.h"

namespace kelvane::extract {

// "png" (a stored PNG file), "block" (a pixel block), "unknown".
std::string_view KindWord(output::PictureKind kind);
// The kind a word names; nothing for any other word.
std::optional<output::PictureKind> KindOfWord(std::string_view word);
// "write", "skip", "repeat", "nothing", "fail".
std::string_view ActionWord(EntryReport::Action action);

// "entry 4 at 1838, width 32": where an entry is, for messages; the width only for an entry that
// holds a picture.
std::string EntryPlace(const EntryReport& report);

// What is said of an error that ended a run or a look: its message, then for a picture that
// could not be inflated (`failed`) where it is and why, else the system's reason.
std::string ErrorText(const platform::Exception& error, const std::optional<EntryReport>& failed);

}  // namespace kelvane::extract
