// The texts of the gallery page. The arguments are given as HTML. "%s" is replaced by
// platform::FormatText.
#pragma once

#include <string_view>

namespace kelvane::gallery {

// An index.html in the folder that no run wrote, which a new page would replace. %s: its path;
// a hint of how to go on follows.
inline constexpr std::string_view kNotOurPage =
    "%s is not a gallery page of kelvane's: move it away";

// %s: counts, widths and indices.
inline constexpr std::string_view kGalleryHeading = "Pictures of %s";
// Five arguments, in the order of the text: one before the colon, then the number of each kind
// that kGalleryFromBlock, kGalleryStoredPng and kGalleryUnknownData name, then the entries with no
// file. A text with its parts in another order needs its arguments moved too.
inline constexpr std::string_view kGalleryCounts =
    "%s: %s from pixel blocks, %s stored PNG, %s unknown; %s with no file of their own";
// Adjacent literals are joined with nothing between them, so the space that ends the first one is
// needed here and in the next text: without it this one would read "orShift".
inline constexpr std::string_view kGalleryHelp =
    "Arrow keys move between the pictures, Space selects one; a click selects, with Ctrl or "
    "Shift several; Enter or a double click enlarges.";
inline constexpr std::string_view kGalleryNeedsScript =
    "This page shows the pictures with JavaScript, which is turned off here; their files are in "
    "this folder.";
inline constexpr std::string_view kGalleryFilter = "Filter";
// Four terms parted by spaces: a range, a bare word and two with a prefix and a colon.
inline constexpr std::string_view kGalleryFilterExample = "16-32 png name:icon index:0-9";
inline constexpr std::string_view kGalleryBackground = "Background";
inline constexpr std::string_view kGalleryWidths = "Widths";
inline constexpr std::string_view kGallerySelectShown = "Select all shown";
inline constexpr std::string_view kGalleryCopyNames = "Copy names";
inline constexpr std::string_view kGalleryCopyCommand = "Copy command";
inline constexpr std::string_view kGalleryClear = "Clear";
inline constexpr std::string_view kGalleryNothingSelected = "Nothing selected";
// Two arguments, the width first.
inline constexpr std::string_view kGalleryWidthGroup = "%s pixels wide (%s)";
inline constexpr std::string_view kGalleryWide = "%s wide";
inline constexpr std::string_view kGalleryBytes = "%s bytes";
inline constexpr std::string_view kGalleryFromBlock = "from a pixel block";
inline constexpr std::string_view kGalleryStoredPng = "a stored PNG file";
inline constexpr std::string_view kGalleryUnknownData = "unknown data";
inline constexpr std::string_view kGalleryOthers = "Entries with no file of their own";
inline constexpr std::string_view kGalleryWhatBecame = "what became of it";
// With the two texts below, one for each way an entry gives no file of its own; only this one
// takes an argument, the index of the entry repeated.
inline constexpr std::string_view kGalleryRepeats = "repeats entry %s";
inline constexpr std::string_view kGallerySkipped = "skipped";
inline constexpr std::string_view kGalleryNothingToWrite = "nothing to write";
// The entries past GalleryPage::kMostListed: with 1200 of them, 1000 are listed and 200 go here.
inline constexpr std::string_view kGalleryMore = "and %s more";
inline constexpr std::string_view kGalleryEnlarged = "The picture enlarged";
inline constexpr std::string_view kGalleryScale = "Scale";
inline constexpr std::string_view kGalleryPrevious = "Previous picture";
inline constexpr std::string_view kGalleryNext = "Next picture";
inline constexpr std::string_view kGalleryClose = "Close";
inline constexpr std::string_view kGalleryOpenFile = "Open the file";

}  // namespace kelvane::gallery
