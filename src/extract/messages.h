// The texts that the extraction run shows: log lines, the one message box, and the messages
// of the errors that end a run. "%s" is replaced by platform::FormatText.
#pragma once

#include <string_view>

#include "kelvane/words.h"

namespace kelvane::extract {

inline constexpr std::string_view kMarker = "ICON_16BIT_V2";

// Messages and log lines of the run.
using kelvane::kFileNotFound;
inline constexpr std::string_view kExtractingData = "Extracting data...";
inline constexpr std::string_view kSkipLine = "1 picture skiped due error";
inline constexpr std::string_view kDone = "done...";
inline constexpr std::string_view kExtractingBitmaps = "Extracting bitmaps...";
inline constexpr std::string_view kDeletingTemporaryFiles = "Deleting temporary files...";
inline constexpr std::string_view kPathToImages = "Path to images: ";

// The words for a picture's kind and an entry's action, in every output.
inline constexpr std::string_view kKindPng = "png";
inline constexpr std::string_view kKindBlock = "block";
inline constexpr std::string_view kKindUnknown = "unknown";
inline constexpr std::string_view kActionWrite = "write";
inline constexpr std::string_view kActionSkip = "skip";
inline constexpr std::string_view kActionRepeat = "repeat";
inline constexpr std::string_view kActionNothing = "nothing";
inline constexpr std::string_view kActionFail = "fail";
// Where an entry lies. %s: its index, its data start, its width.
inline constexpr std::string_view kEntryPlace = "entry %s at %s";
inline constexpr std::string_view kEntryPlaceWithWidth = "entry %s at %s, width %s";

// What becomes of an entry, in words (listings, tests, the JSON log). %s: numbers.
inline constexpr std::string_view kEntryTooShort = "too short to hold a picture (%s data bytes)";
inline constexpr std::string_view kEntryOutside = "the picture lies outside the source";
inline constexpr std::string_view kEntryNoRows = "no whole row of %s pixels in %s inflated bytes";
inline constexpr std::string_view kEntryNothing = "inflates to %s bytes: nothing to write";
inline constexpr std::string_view kEntryRepeatsFailure = "repeats entry %s, which fails";

// A container whose pictures the source does not hold, in a summary. %s: how many.
inline constexpr std::string_view kCutShort = "the container is cut short: %s past its end";
inline constexpr std::string_view kPicturesOutside = "the container is damaged: %s outside it";
inline constexpr std::string_view kOnePictureLies = "1 picture lies";
inline constexpr std::string_view kPicturesLie = "%s pictures lie";

// Errors that end a run before any picture is written.
inline constexpr std::string_view kIndexPastDirectory =
    "There is no entry %s: the directory holds entries 0 to %s.";
inline constexpr std::string_view kIndexOfNoEntries =
    "There is no entry %s: the directory holds no entries.";
// Why a source that opened is no file to read, beside "file not found!".
inline constexpr std::string_view kNotARegularFile = "it is a folder, a device or a pipe";
inline constexpr std::string_view kSourceTooLarge =
    "The source is too large: %s bytes, and a container can hold at most 2147483647.";
inline constexpr std::string_view kSourceReadFailed = "The source could not be read: %s";
inline constexpr std::string_view kSourceShortRead =
    "The source could not be read whole: %s of %s bytes were read. Was it changed meanwhile?";
// %s: the marker.
inline constexpr std::string_view kMarkerNotFound =
    "The marker \"%s\" was not found: this is not a picture container.";
// %s: the marker, and its position.
inline constexpr std::string_view kMarkerTooClose =
    "The marker \"%s\" lies at position %s, closer than 12 bytes to the start: the container "
    "header before it is missing.";
inline constexpr std::string_view kHeaderPastEnd =
    "The container header after the marker at position %s runs past the end of the source "
    "(%s bytes).";
inline constexpr std::string_view kDirectoryPastEnd =
    "The picture directory of %s entries at position %s runs past the end of the source "
    "(%s bytes).";
// The same for a directory whose position the header's fields put past 32 bits: the position
// as the log gives it (wrapped), then as the fields add up.
inline constexpr std::string_view kWrappedDirectoryPastEnd =
    "The picture directory of %s entries at position %s (%s, before the sum of the header's "
    "fields wraps at 32 bits) runs past the end of the source (%s bytes).";

}  // namespace kelvane::extract
