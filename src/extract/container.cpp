/*
 * Finds the marker in a container's bytes, decodes the header fields around it, and cuts the
 * picture area into records by pairs of neighbouring directory entries. The order of calls
 * matters: first a header, then CheckDirectory, and only then DirectoryEntry or ReadPictureRecord,
 * which index the directory without a bounds check of their own. Positions wrap as signed 32-bit
 * values, while the checks against the source's size are computed in 64 bits. Nothing is kept
 * between calls.
 */
#include "extract/container.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "extract/messages.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::extract {
namespace {

using platform::FormatText;

// Two's-complement 32-bit sum, as the container's positions are computed.
std::int32_t Add32(std::int64_t a, std::int64_t b) {
  // Unsigned addition makes the wrap well defined, where signed overflow would not be: 0x7FFFFFFF
  // + 1 gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t ReadInt32(std::span<const std::uint8_t> source, std::size_t at) {
  // Bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does not
  // overflow an int; FF FF FF FF reads as -1.
  const std::uint32_t value = std::uint32_t{source[at]} | std::uint32_t{source[at + 1]} << 8 |
                              std::uint32_t{source[at + 2]} << 16 |
                              std::uint32_t{source[at + 3]} << 24;
  return static_cast<std::int32_t>(value);
}

std::int32_t ReadEntry(std::span<const std::uint8_t> source, std::size_t at) {
  // There is no sign extension: FF FF FF reads as 16777215, so an entry is never negative.
  return static_cast<std::int32_t>(std::uint32_t{source[at]} | std::uint32_t{source[at + 1]} << 8 |
                                   std::uint32_t{source[at + 2]} << 16);
}

// Where directory entry `k` lies: the directory is inside the source (CheckDirectory).
std::size_t EntryAt(const Header& header, std::int64_t k) {
  return static_cast<std::size_t>(header.offset) +
         static_cast<std::size_t>(layout::kEntryBytes) * static_cast<std::size_t>(k);
}

std::string HeaderLine(std::int32_t position, std::string_view label, std::int32_t value) {
  return Hex8(position) + ": " + std::string(label) + "$" + Hex8(value) + " " +
         std::to_string(value);
}

}  // namespace

std::string Hex8(std::int32_t value) {
  // Eight digits and the terminating null; -1 prints as FFFFFFFF.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<std::uint32_t>(value));
  return text;
}

std::optional<std::int32_t> FindMarker(std::span<const std::uint8_t> source) {
  if (source.size() < 1 + kMarker.size()) return std::nullopt;
  // The search begins at the second byte, so a marker at position 0 is not matched; the + 1 below
  // turns a place in `text` back into one in the source.
  const std::string_view text(reinterpret_cast<const char*>(source.data()) + 1, source.size() - 1);
  const std::size_t found = text.find(kMarker);
  if (found == std::string_view::npos) return std::nullopt;
  return static_cast<std::int32_t>(found + 1);
}

Header ReadContainerHeader(std::span<const std::uint8_t> source) {
  const auto marker = FindMarker(source);
  if (!marker)
    throw platform::Exception(Error::Code::Layout,
                              FormatText(kMarkerNotFound, {std::string(kMarker)}));
  return ReadContainerHeaderAt(source, *marker);
}

HeaderFieldsPlace HeaderFieldsOf(std::int32_t marker, std::uint64_t sourceSize) {
  // Clipped to the source at both ends: a marker at 100 in 120 bytes gives from 88 and length 32,
  // where the whole fields take 72. The max below keeps the length from going negative when the
  // marker lies past the end.
  const std::int64_t from = std::max<std::int64_t>(0, std::int64_t{marker} - kFieldsBefore);
  const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(sourceSize),
                                                 std::int64_t{marker} + kFieldsAfter);
  return {from, std::max(from, to) - from};
}

Header ReadContainerHeaderAt(std::span<const std::uint8_t> source, std::int32_t m) {
  const HeaderFieldsPlace place = HeaderFieldsOf(m, source.size());
  return ReadContainerHeaderFields(
      source.subspan(static_cast<std::size_t>(place.from), static_cast<std::size_t>(place.length)),
      m, source.size());
}

Header ReadContainerHeaderFields(std::span<const std::uint8_t> fields, std::int32_t m,
                                 std::uint64_t sourceSize) {
  // Must come before any field is read: nearer the start, the piece would be clipped at 0 and the
  // marker would no longer stand at index 12 of `fields`.
  if (m < kFieldsBefore) {
    throw platform::Exception(
        Error::Code::Layout,
        FormatText(kMarkerTooClose, {std::string(kMarker), std::to_string(m)}));
  }
  if (sourceSize < static_cast<std::uint64_t>(m) + kFieldsAfter ||
      fields.size() < static_cast<std::size_t>(kFieldsBefore + kFieldsAfter)) {
    throw platform::Exception(
        Error::Code::Layout,
        FormatText(kHeaderPastEnd, {std::to_string(m), std::to_string(sourceSize)}));
  }
  constexpr auto at = static_cast<std::size_t>(kFieldsBefore);  // the marker, in `fields`
  Header header;
  header.marker = m;
  const auto field = [&](std::int64_t from) {
    return ReadInt32(fields, static_cast<std::size_t>(static_cast<std::int64_t>(at) + from));
  };
  // In `fields` these four begin at 0, 4, 52 and 68, the last ending at 72, the least length
  // accepted above.
  header.base = field(layout::kBase);
  header.size = field(layout::kSize);
  header.pheader = field(layout::kPheader);
  header.delta = field(layout::kDelta);
  // With the marker at 100 and pheader 5, entry 0 lies at 100 + 60 + 2 * 5 = 170. The sum may wrap
  // here; CheckDirectory works it out again without wrapping.
  header.offset = Add32(m + layout::kDirectory, 2 * static_cast<std::int64_t>(header.pheader));
  header.picbase = Add32(m + layout::kBase, header.delta);
  return header;
}

std::vector<std::string> HeaderLines(const Header& h) {
  return {
      HeaderLine(Add32(h.marker, layout::kBase), "   base: ", h.base),
      HeaderLine(Add32(h.marker, layout::kSize), "   size: ", h.size),
      HeaderLine(Add32(h.marker, layout::kPheader), "pheader: ", h.pheader),
      HeaderLine(Add32(h.marker, layout::kDelta), "  delta: ", h.delta),
      HeaderLine(Add32(h.marker, layout::kDirectory), " offset: ", h.offset),
      "picbase: $" + Hex8(h.picbase) + " " + std::to_string(h.picbase),
  };
}

std::int64_t PictureCount(const Header& header) {
  // Widened before the 1 is added, so a pheader of 2147483647 does not overflow.
  return header.pheader < 0 ? 0 : std::int64_t{header.pheader} + 1;
}

std::int64_t CheckDirectory(const Header& header, std::span<const std::uint8_t> source) {
  return CheckDirectory(header, source.size());
}

std::int64_t CheckDirectory(const Header& header, std::uint64_t sourceSize) {
  // No pictures are described, so it does not matter where the directory would lie, and nothing is
  // thrown.
  if (header.pheader < 0) return 0;
  // One entry more than pictures, as a record ends where the next one begins: pheader 5 gives 6
  // pictures and 7 entries, 21 bytes, so a directory at 170 needs a source of at least 191 bytes.
  const std::int64_t entries = PictureCount(header) + 1;
  // Computed without wrapping: a directory that only a wrapped offset would put inside the
  // source lies past its end.
  const std::int64_t start = static_cast<std::int64_t>(header.marker) + layout::kDirectory +
                             2 * static_cast<std::int64_t>(header.pheader);
  if (start + layout::kEntryBytes * entries > static_cast<std::int64_t>(sourceSize)) {
    // The two differ when the 32-bit sum wrapped; the message then gives both starts.
    if (start != header.offset) {
      throw platform::Exception(Error::Code::Layout,
                                FormatText(kWrappedDirectoryPastEnd,
                                           {std::to_string(entries), std::to_string(header.offset),
                                            std::to_string(start), std::to_string(sourceSize)}));
    }
    throw platform::Exception(
        Error::Code::Layout,
        FormatText(kDirectoryPastEnd,
                   {std::to_string(entries), std::to_string(start), std::to_string(sourceSize)}));
  }
  return PictureCount(header);
}

std::int32_t DirectoryEntry(const Header& header, std::span<const std::uint8_t> source,
                            std::int64_t k) {
  return ReadEntry(source, EntryAt(header, k));
}

// Judges by one byte alone, so the data after it may still not be what the kind says.
Kind KindOf(std::uint8_t firstByte) {
  switch (firstByte) {
    case 0x89:
      return Kind::StoredPng;
    case 0x78:
      return Kind::PixelBlock;
    default:
      return Kind::Unknown;
  }
}

PictureRecord ReadPictureRecord(const Header& header, std::span<const std::uint8_t> source,
                                std::int32_t k) {
  const std::size_t at = EntryAt(header, k);
  PictureRecord record = RecordBetween(header, ReadEntry(source, at),
                                       ReadEntry(source, at + layout::kEntryBytes), source.size());
  // The data and the width byte are touched only once RecordBetween has found them inside the
  // source; dataStart is then at least 11, so the casts to size_t lose nothing.
  if (record.holdsPicture) {
    const auto start = static_cast<std::size_t>(record.dataStart);
    record.picture.data = source.subspan(start, static_cast<std::size_t>(record.dataLength));
    record.picture.kind = KindOf(source[start]);
    record.picture.width = source[static_cast<std::size_t>(record.dataStart + layout::kWidth)];
  }
  return record;
}

PictureRecord RecordBetween(const Header& header, std::int32_t entry, std::int32_t next,
                            std::uint64_t sourceSize) {
  PictureRecord record;
  // With picbase 1000 and entries 50 and 162, the data starts at 1062 and is 162 - 50 - 12 = 100
  // bytes long.
  record.dataStart = Add32(header.picbase, static_cast<std::int64_t>(entry) + layout::kRecordHead);
  record.dataLength = next - entry - static_cast<std::int32_t>(layout::kRecordHead);
  // The width byte is the earliest one read, so this position and `end` bound all that is used;
  // both are 64-bit, so neither wraps.
  const std::int64_t first = static_cast<std::int64_t>(record.dataStart) + layout::kWidth;
  const std::int64_t end = static_cast<std::int64_t>(record.dataStart) + record.dataLength;
  const bool longEnough = record.dataLength >= layout::kLeastPictureData;
  record.holdsPicture = longEnough && first >= 0 && end <= static_cast<std::int64_t>(sourceSize);
  // A record that is too short stays Missing::No: two equal entries, for one, give a length of -12
  // and simply hold no picture.
  if (longEnough && !record.holdsPicture) {
    record.missing =
        first >= 0 ? PictureRecord::Missing::PastEnd : PictureRecord::Missing::BeforeStart;
  }
  return record;
}

}  // namespace kelvane::extract
