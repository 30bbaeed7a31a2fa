// The texts of packing edited pictures back into a container. "%s" is replaced by
// platform::FormatText.
#pragma once

#include <string_view>

namespace kelvane::pack {

// An edited PNG file that cannot be read. %s: libpng's words; or the sizes, original then new.
inline constexpr std::string_view kPngDamaged = "it is no PNG file that can be read (%s)";
// %s: the chunk's type, where it begins, the bytes it claims and the bytes left from there.
inline constexpr std::string_view kChunkPastEnd =
    "it is no PNG file that can be read (its chunk %s at %s claims %s bytes, and the file has "
    "%s left from there)";
inline constexpr std::string_view kWrongSize =
    "its size is %s x %s in the container, and %s x %s here: a picture keeps its size";

// What a file of the folder is refused for. %s: the file, and why.
inline constexpr std::string_view kFileRefused = "%s: %s";
inline constexpr std::string_view kNoEntryOfThatName =
    "no entry of the container has a picture of that name";
// After kNoEntryOfThatName, when none of the folder's pictures is one of the container's.
inline constexpr std::string_view kAnotherContainer =
    " (none of the folder's pictures is one of this container's: is it the image folder of "
    "another container?)";
inline constexpr std::string_view kNoPictureToReplace =
    "its entry gives no picture when extracted, so there is none to replace";
inline constexpr std::string_view kSameEntryTwice = "%s and %s name the same entry";
// %s: the picture's name that a map of names gives the file.
inline constexpr std::string_view kMappedToNoPicture =
    "the names given map it to %s, and no entry of the container has a picture of that name";
inline constexpr std::string_view kWouldBecomeKind =
    "its first byte would make it another kind of picture (0x89: a PNG file, 0x78: a pixel "
    "block): an unknown picture stays unknown";
inline constexpr std::string_view kTooShortToHold =
    "it has %s bytes, and a picture needs more than 10";
inline constexpr std::string_view kNoOriginalSize =
    "the stored PNG file it would replace has no header, so its size cannot be kept";
inline constexpr std::string_view kCannotRead = "it cannot be read (%s)";
inline constexpr std::string_view kTooLargeFile = "it has %s bytes, more than a container holds";
inline constexpr std::string_view kNotAPlainFile =
    "it is not a plain file (a link, a folder or a device)";
inline constexpr std::string_view kNoFolder = "%s: there is no folder there";

// What the container cannot take. %s: where, and numbers.
inline constexpr std::string_view kOriginalDamaged =
    "the container does not extract whole (%s): what its pictures are cannot be known";
inline constexpr std::string_view kEntriesOutOfOrder =
    "its directory's entries %s and %s run backwards: what a rewritten directory should mean "
    "cannot be known";
inline constexpr std::string_view kAreaOutside =
    "its picture area (%s to %s) does not lie inside it (%s bytes): it is cut short or damaged";
inline constexpr std::string_view kAreaOverlapsHeader =
    "its picture area overlaps its header or its directory";
inline constexpr std::string_view kAreaTooLarge =
    "the pictures would take %s bytes, and a directory's entries reach 16,777,215 at most";
// %s: the marker, and why the pictures cannot go to the end of the file.
inline constexpr std::string_view kMarkerCannotMove =
    "the new pictures hold the marker %s, which an extraction would find before the "
    "container's own where they are, and they cannot move to the end of the file: %s";
inline constexpr std::string_view kContainerTooLarge =
    "the new container would have %s bytes, more than 2,147,483,647";

// Reading the container and writing the new one. %s: a path.
inline constexpr std::string_view kNoContainer = "%s: there is no container file to read there";
inline constexpr std::string_view kTargetIsLink =
    "%s is a symbolic link: the new container is written under its own name, never through one";
inline constexpr std::string_view kTargetIsOriginal =
    "%s is the container packed: --in-place replaces it";
inline constexpr std::string_view kTargetNotAFile =
    "%s is a folder, a device, a named pipe or a socket: a new container is put in place of a "
    "regular file only";
inline constexpr std::string_view kAnotherPack =
    "another pack is replacing %s (--wait waits for it to end)";
inline constexpr std::string_view kChangedMeanwhile =
    "%s changed while it was packed: nothing was written";

// The check of the new container before it gets its name. %s: what differed.
inline constexpr std::string_view kVerifyFailed =
    "the new container was read back and differs from what was meant (%s); nothing was written";
inline constexpr std::string_view kDiffersHeader = "its header";
inline constexpr std::string_view kDiffersEntry = "entry %s";
inline constexpr std::string_view kDiffersOutside =
    "a byte outside the directory and the pictures, at %s";
inline constexpr std::string_view kDiffersOutsidePiece =
    "a byte outside the directory and the pictures, between %s and %s";

}  // namespace kelvane::pack
