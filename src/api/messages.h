// The texts of the library's own errors: what a caller asked for that cannot be. "%s" is
// replaced by platform::FormatText.
#pragma once

#include <string_view>

#include "kelvane/words.h"

namespace kelvane::api {

// %s: the index asked for, and the entries the directory holds.
inline constexpr std::string_view kNoSuchEntry = "entry %s is not in the directory of %s entries";
// %s: where the entry lies.
inline constexpr std::string_view kHoldsNoPicture = "%s holds no picture";
inline constexpr std::string_view kHoldsNoPixels = "%s holds no picture of pixels";
// %s: where the entry lies, and why its PNG file cannot be read ("it is no PNG file ...").
inline constexpr std::string_view kStoredPngUnreadable = "%s: %s";
// %s: where the entry lies, and why it gives no file.
inline constexpr std::string_view kGivesNoFile = "%s gives no file: %s";
// A gallery was asked for, and the folder holds an index.html of its own: after the gallery's
// message.
inline constexpr std::string_view kNotOurPageHint = ", or ask for no gallery";

// The PNG file of pixels. %s: the sides.
inline constexpr std::string_view kNoPicturePixels =
    "the pixels given are no picture of %s x %s pixels, or the zlib level is not 0 to 9";
inline constexpr std::string_view kPngNotAsMeant =
    "the PNG file read back does not hold the pixels meant";

// Making an icon. %s: the entry, its sides; why an extraction would end there.
inline constexpr std::string_view kIconEntryTooLarge =
    "entry %s is a picture of %s x %s pixels, and an icon holds pictures of at most 256 pixels a "
    "side";
inline constexpr std::string_view kIconEntryNoHeader =
    "entry %s is a stored PNG file without a header, which an icon cannot show";
inline constexpr std::string_view kIconWouldEnd = "entry %s: %s";
inline constexpr std::string_view kIconNoPicture =
    "no entry chosen holds a picture an icon can show (a stored PNG file or a pixel block)";

// An extraction asked to remove the pictures it did not make, of only some of the entries.
inline constexpr std::string_view kRemoveWithChoice =
    "the pictures that are gone are removed only by a run over every entry: not with a choice of "
    "entries";
// Reading a manifest. %s: the line's number, what is wrong with it.
inline constexpr std::string_view kManifestLine = "line %s of the manifest: %s";
inline constexpr std::string_view kManifestNoJson = "it is no JSON object";
inline constexpr std::string_view kManifestNoStart = "it is no manifest's first record";
inline constexpr std::string_view kManifestField = "its field \"%s\" is missing or wrong";
inline constexpr std::string_view kManifestOrder =
    "its entry is not after the one before it in the directory";
inline constexpr std::string_view kManifestEmpty = "the manifest is empty";
// %s: the manifest's path, why it cannot be read.
inline constexpr std::string_view kManifestUnreadable = "%s: the manifest cannot be read";
inline constexpr std::string_view kManifestTooLarge = "%s: the manifest is larger than %s bytes";

// Comparing two versions. %s: why a picture cannot be compared; the sides of two pictures.
inline constexpr std::string_view kDiffNoFile = "it is no plain file";
inline constexpr std::string_view kDiffFileTooLarge = "it is larger than any picture";
inline constexpr std::string_view kDiffCannotRead = "it cannot be read (%s)";
inline constexpr std::string_view kDiffOldDamaged = "the old picture is damaged: %s";
inline constexpr std::string_view kDiffNewDamaged = "the new picture is damaged: %s";
inline constexpr std::string_view kDiffPixelsDiffer = "the pixels differ";
inline constexpr std::string_view kDiffBytesDiffer = "the bytes differ";
inline constexpr std::string_view kDiffSizesDiffer = "the sizes differ: %s and %s";
// kelvane-diff's lines. %s: the change, the files; what differs.
inline constexpr std::string_view kDiffPairLine = "%s %s -> %s";
inline constexpr std::string_view kDiffOneLine = "%s %s";
inline constexpr std::string_view kDiffBecause = ": %s";
// %s: pixels, their share, the box's sides and corner, the largest difference of a channel.
inline constexpr std::string_view kDiffPixels = "%s (%s%) in %s x %s at %s,%s, largest %s";
inline constexpr CountWords kPixelWords{"1 pixel", "%s pixels"};
// %s: the entries, then each count with its word.
inline constexpr std::string_view kDiffSummary = "%s: %s";

// Edits carried onto another version, and patches. %s: the edit's file, where it went; digests.
inline constexpr std::string_view kCarriedSame = "same";
inline constexpr std::string_view kCarriedMoved = "moved";
inline constexpr std::string_view kCarriedReencoded = "re-encoded";
inline constexpr std::string_view kCarriedChanged = "changed";
inline constexpr std::string_view kCarriedLeftOver = "left over";
inline constexpr std::string_view kConflict =
    "%s: the other version changed this picture too (%s there): --keep-mine puts the edit "
    "there all the same, --keep-theirs keeps that version's";
inline constexpr std::string_view kNotTheBase =
    "%s is not the base of the patch (its SHA-256 is %s, the patch's base %s): --rebase carries "
    "the edits onto another version by content";
inline constexpr std::string_view kPatchEntryNotAsSaid =
    "%s: entry %s of the container is not the picture the patch replaces";
inline constexpr std::string_view kNoPatch = "%s: it is no patch of kelvane (%s)";
inline constexpr std::string_view kPatchNoManifest = "it holds no kpatch.json";
inline constexpr std::string_view kPatchMemberUnnamed =
    "it holds %s, which its kpatch.json names not";
inline constexpr std::string_view kPatchMemberMissing =
    "its kpatch.json names %s, which it holds not";
inline constexpr std::string_view kPatchMemberTwice = "it holds %s twice";
inline constexpr std::string_view kPatchFileDigest =
    "its file %s has not the SHA-256 its kpatch.json gives it";
inline constexpr std::string_view kPatchBadRecord = "its kpatch.json is not as a patch's is: %s";

}  // namespace kelvane::api
