// What became, or would become, of one directory entry: what a run reports of each entry it
// takes, and what an inspection finds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/picture_kind.h"

namespace kelvane::extract {

// Pictures written (or that would be), by kind: what the summaries of a run and of a look count.
struct WrittenByKind {
  std::int64_t pngFromBlocks = 0;  // compressed pixel blocks written as PNG files
  std::int64_t storedPng = 0;      // stored PNG files written as they are
  std::int64_t unknown = 0;        // unrecognised pictures written as they are

  void Count(output::PictureKind kind) {
    ++(kind == output::PictureKind::PixelBlock  ? pngFromBlocks
       : kind == output::PictureKind::StoredPng ? storedPng
                                                : unknown);
  }
};

// Pictures whose bytes the source does not hold: what the summaries of a run and of a look count
// of a container cut short, or otherwise damaged.
struct MissingPictures {
  std::int64_t pastEnd = 0;      // pictures that run past the end of the source
  std::int64_t beforeStart = 0;  // pictures that would begin before its start

  std::int64_t Missing() const { return pastEnd + beforeStart; }
  MissingPictures& operator+=(const MissingPictures& more) {
    pastEnd += more.pastEnd;
    beforeStart += more.beforeStart;
    return *this;
  }
};

// What a summary says of the missing pictures: "the container is cut short: 110 pictures lie
// past its end"; "" when none are missing.
std::string DamageText(const MissingPictures& missing);

struct EntryReport {
  enum class Action : std::uint8_t {
    Write,    // the picture's file is written
    Skip,     // the skip line: the entry holds no picture, or a pixel block holds no whole row
    Repeat,   // the same file as entry `repeats` makes: nothing more is made
    Nothing,  // a pixel block that inflates to 0 or 1 bytes: no file and no line
    Fail,     // making the picture fails: an extraction ends here
  };
  std::int64_t index = 0;  // its place in the directory, from 0
  std::int32_t dataStart = 0;
  std::int32_t dataLength = 0;
  bool holdsPicture = false;  // the fields below that describe a picture are set only then
  std::uint8_t width = 0;
  output::PictureKind kind = output::PictureKind::Unknown;
  std::optional<std::int64_t> height;  // a pixel block's rows, or a stored PNG header's height
  std::string fileName;                // its file in the image folder
  Action action = Action::Skip;
  std::int64_t repeats = -1;  // Repeat: the entry it repeats
  std::string reason;         // Skip, Nothing and Fail: why, in words
  // Write: the bytes of the file, when they are known (an inspection makes no PNG file: for a
  // pixel block it gives `pixelBytes`, 4 a pixel, instead).
  std::optional<std::uint64_t> bytes;
  std::optional<std::uint64_t> pixelBytes;
};

}  // namespace kelvane::extract
