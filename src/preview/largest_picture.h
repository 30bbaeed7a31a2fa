// The picture that stands for a container in a file manager: its largest, read with no more of
// the file than it needs (the marker, the directory, the width and kind of each picture, and the
// pictures tried), and fitted into a square.
#pragma once

#include <cstdint>

#include "kelvane/types.h"
#include "pack/png_decoder.h"

namespace kelvane::preview {

// The most bytes the pictures tried for one preview may inflate to, or decode to, in all.
inline constexpr std::uint64_t kInflateBudget = std::uint64_t{64} << 20;
// How many of the largest pictures are tried before a container is said to show none.
inline constexpr int kPicturesTried = 8;

// The widest picture of the container in `file` that can be decoded (a stored PNG file or a
// pixel block; of pictures of one width, the one with more data), as 8-bit RGBA. Throws
// platform::Exception when the file is no container, or none of the kPicturesTried widest
// pictures can be had within `budget` bytes.
pack::RgbaImage LargestPicture(ByteSource& file, std::uint64_t budget = kInflateBudget);

// How far into a file the marker is looked for when its type is told by its content, as a
// desktop's file types look for it: from its 12th byte (the first a header may follow) on.
inline constexpr std::uint64_t kMarkerLooked = std::uint64_t{64} << 10;

// Whether the marker begins within the first kMarkerLooked bytes of `file` (at 12 or after):
// what tells a container from another file of the same name, a camera raw photo. Reads no
// more than those. Throws platform::Exception when they cannot be read.
bool MarkerNearStart(ByteSource& file);

// `image` scaled to fit a square of `size` pixels, its proportions kept: enlarged by repeating
// pixels, so that an icon stays sharp, or made smaller by averaging the pixels each one covers
// (weighed by their alpha, so that clear pixels lend no colour).
pack::RgbaImage FitInto(const pack::RgbaImage& image, std::uint32_t size);

}  // namespace kelvane::preview
