// The texts of picture output.
#pragma once

#include <string_view>

namespace kelvane::output {

// The message of every failure to inflate a compressed picture.
inline constexpr std::string_view kDecompressionErrorMessage = "error";
// Why, in words, beside it. %s: what zlib said.
inline constexpr std::string_view kStreamDamaged = "the compressed data is damaged (%s)";
inline constexpr std::string_view kStreamEndsEarly = "the compressed data ends early";
inline constexpr std::string_view kStreamNeedsDictionary =
    "the compressed data needs a preset dictionary";
// %s: the most bytes a block may hold.
inline constexpr std::string_view kStreamTooLong = "the picture inflates to more than %s bytes";
inline constexpr std::string_view kNoSizeForBlock = "no block of that size can be made";

// Why an icon file cannot be made. %s: how many pictures; the sides.
inline constexpr std::string_view kIconEmpty = "an icon needs at least one picture";
inline constexpr std::string_view kIconTooMany = "an icon holds at most 65535 pictures, not %s";
inline constexpr std::string_view kIconSide =
    "an icon holds pictures of 1 to 256 pixels a side, not %s x %s";
inline constexpr std::string_view kIconPictureBytes =
    "the pixels given for a picture of %s x %s are not its pixels";
inline constexpr std::string_view kIconTooLarge = "the icon would pass 4 GiB";
inline constexpr std::string_view kIconDamaged = "the icon file's directory is damaged";
inline constexpr std::string_view kIconBitmapDamaged =
    "a picture of the icon file is no bitmap of 32 bits a pixel of its sides";
inline constexpr std::string_view kIconNotAsMeant =
    "the icon file read back does not hold the pictures meant";

}  // namespace kelvane::output
