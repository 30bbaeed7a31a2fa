// The layout of a picture container: a marker found anywhere in the file, header fields at
// fixed distances from it, and a directory of 24-bit entries that cuts the picture area into
// records. Fields are little-endian; 32-bit fields and positions are signed 32-bit values in
// two's-complement arithmetic, as the log and the output names show them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvane/types.h"
#include "output/picture_output.h"

namespace kelvane::extract {

// Where the container's fields lie: the header's from the marker's first byte M, a record's
// from the first byte of its data.
namespace layout {
inline constexpr std::int64_t kBase = -12;    // base; the picture area counts from M + kBase
inline constexpr std::int64_t kSize = -8;     // size
inline constexpr std::int64_t kPheader = 40;  // pheader: pheader + 1 pictures are described
inline constexpr std::int64_t kDelta = 56;    // delta: the picture area's start, from M + kBase
inline constexpr std::int64_t kFieldsEnd = kDelta + 4;  // the end of the header's last field
inline constexpr std::int64_t kDirectory = 60;          // M + kDirectory + 2 * pheader: entry 0
inline constexpr std::int64_t kEntryBytes = 3;          // a directory entry: 24 bits
inline constexpr std::int64_t kRecordHead = 12;         // a record's bytes before its data
inline constexpr std::int64_t kWidth = -11;             // a picture's width, one byte
inline constexpr std::int32_t kLeastPictureData = 11;   // fewer data bytes hold no picture
}  // namespace layout

// The header (the vocabulary's Header): its fields lie at M + layout::kBase, kSize, kPheader and
// kDelta; offset is M + kDirectory + 2 * pheader, picbase (M + kBase) + delta.

// The first position p >= 1 at which all 13 marker bytes lie and match (case-sensitive).
std::optional<std::int32_t> FindMarker(std::span<const std::uint8_t> source);

// Finds the marker and reads the header fields. Throws platform::Exception when the marker is
// missing, lies closer than 12 bytes to the start, or the fields after it pass the end.
Header ReadContainerHeader(std::span<const std::uint8_t> source);
// The same for a marker already found at `marker` (by FindMarker, over the source or a piece
// of it read on its own).
Header ReadContainerHeaderAt(std::span<const std::uint8_t> source, std::int32_t marker);

// The header fields lie from kFieldsBefore bytes before the marker to kFieldsAfter bytes after
// its first byte.
inline constexpr std::int64_t kFieldsBefore = -layout::kBase;
inline constexpr std::int64_t kFieldsAfter = layout::kFieldsEnd;
// Where those bytes lie in a source of `sourceSize` bytes, as far as it has them.
struct HeaderFieldsPlace {
  std::int64_t from = 0;
  std::int64_t length = 0;
};
HeaderFieldsPlace HeaderFieldsOf(std::int32_t marker, std::uint64_t sourceSize);
// The same again for a source of `sourceSize` bytes of which only `fields` was read: its bytes
// from kFieldsBefore before the marker on, up to kFieldsAfter after it (fewer where the source
// ends).
Header ReadContainerHeaderFields(std::span<const std::uint8_t> fields, std::int32_t marker,
                                 std::uint64_t sourceSize);

// The six header lines of the run log.
std::vector<std::string> HeaderLines(const Header& header);

// Number of pictures the directory describes: pheader + 1, or 0 when pheader is negative.
std::int64_t PictureCount(const Header& header);

// PictureCount, once the directory is found inside the source. Throws platform::Exception when
// the pheader + 2 entries do not lie inside it.
std::int64_t CheckDirectory(const Header& header, std::span<const std::uint8_t> source);
// The same for a source of `sourceSize` bytes.
std::int64_t CheckDirectory(const Header& header, std::uint64_t sourceSize);

// Directory entry k (0 to pheader + 1) as it stands: a 24-bit offset from picbase. The directory
// must have been found inside the source (CheckDirectory).
std::int32_t DirectoryEntry(const Header& header, std::span<const std::uint8_t> source,
                            std::int64_t k);

// The kind of a picture whose data begins with `firstByte`: 0x89 (a PNG signature) a stored
// PNG file, 0x78 (a zlib header) a pixel block, anything else unknown.
Kind KindOf(std::uint8_t firstByte);

// Picture k of the directory, from entries k and k + 1 (which CheckDirectory has found inside
// the source). The numbers are those of the log and the names: the data start is picbase +
// entry k + 12 in 32-bit arithmetic, the length entry k+1 - entry k - 12.
struct PictureRecord {
  std::int32_t dataStart = 0;
  std::int32_t dataLength = 0;
  // Whether the record holds a picture: more than 10 data bytes, which lie inside the source
  // with the width byte 11 before them. Only then are the fields below read.
  bool holdsPicture = false;
  // A record of more than 10 data bytes that holds no picture: its bytes are not in the source.
  enum class Missing : std::uint8_t { No, PastEnd, BeforeStart };
  Missing missing = Missing::No;
  output::Picture picture;  // its kind, its data bytes in the source, and its width byte
};
PictureRecord ReadPictureRecord(const Header& header, std::span<const std::uint8_t> source,
                                std::int32_t k);
// The record between directory entries `entry` and `next` of a source of `sourceSize` bytes, as
// ReadPictureRecord finds it, but for its picture, which is not read.
PictureRecord RecordBetween(const Header& header, std::int32_t entry, std::int32_t next,
                            std::uint64_t sourceSize);

// "hex8": eight upper-case hexadecimal digits of the 32-bit pattern.
std::string Hex8(std::int32_t value);

}  // namespace kelvane::extract
