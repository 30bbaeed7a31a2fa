// The texts of the PNG writer: the messages of its errors. "%s" is replaced by
// platform::FormatText.
#pragma once

#include <string_view>

namespace kelvane::png {

inline constexpr std::string_view kInvalidSpecMessage =
    "The \"Portable Network Graphics\" could not be created because invalid image type "
    "parameters have being provided.";
// TPNGList::CheckCanAdd throws this for IHDR, PLTE, IDAT or IEND whenever CreatingImage() is
// false, whether or not the list already holds such a chunk.
inline constexpr std::string_view kCriticalChunkMessage =
    "The program tried to add a existent critical chunk to the current image which is not "
    "allowed.";
inline constexpr std::string_view kInvalidImageMessage =
    "It's not allowed to add a new chunk because the current image is invalid.";
inline constexpr std::string_view kHeaderNotPresentMessage =
    "This operation is not valid because the current image contains no valid header.";
// The placeholders stand for the width, then the height, the order in which CheckImageSize passes
// them.
inline constexpr std::string_view kEmptySizeMessage =
    "The image size %s x %s is not valid: width and height must be at least 1.";
// Covers a stored or PNG row above 2^31 - 2 bytes, and a pixel block or width x height product
// above the ptrdiff_t maximum.
inline constexpr std::string_view kOversizeMessage =
    "The image size %s x %s is too large: its rows or its pixel storage would not fit in memory.";
// TChunkIDAT::SaveChunk throws this, also when the storage has been released.
inline constexpr std::string_view kStorageMismatchMessage =
    "The image header no longer describes its pixel storage, so its rows cannot be written.";
inline constexpr std::string_view kInterlaceUnsupportedMessage =
    "Interlaced (Adam7) image data cannot be written; set InterlaceKind to 0.";
// %s: what zlib said.
inline constexpr std::string_view kCompressionFailedMessage =
    "The image data could not be compressed: %s";

}  // namespace kelvane::png
