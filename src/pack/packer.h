// Putting edited pictures back into a container: the pictures of a folder, under the names an
// extraction gives them, replace the pictures of the container that those names stand for, each
// in its own kind; everything else of the container is kept. The new container is made in
// memory and read back with the extraction's own reader before anyone may write it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/types.h"
#include "platform/byte_buffer.h"

namespace kelvane::pack {

// One file of the folder: its name, and how to read its bytes (called once, on any thread;
// throws EPackError when it cannot).
struct FolderFile {
  std::string name;
  std::function<std::vector<std::uint8_t>()> read;
};

// What a pack reports is the vocabulary's PackReport, with its PackLayout and ChangedPicture.

struct Packed {
  platform::ByteBuffer container;  // the new container, checked
  PackReport report;
};

// Packs the pictures of `files` into `original`:
// - A file whose name is an extraction's name of a picture (WIDTH-START.png or .unkn) stands for
//   that picture. Unchanged (the same bytes, or for a pixel block the same pixels), it changes
//   nothing. Changed, it replaces the picture in its kind: a pixel block gets the file's pixels
//   as a zlib stream (with the bytes of the old block past its last whole row, and any bytes
//   after the old stream, kept); a stored PNG file and an unknown picture get the file's bytes.
// - Every record byte the extraction does not read is kept, and every byte of the container
//   outside its directory and picture area.
// No picture is held whole twice: a pixel block is compared, deflated and checked a piece at a
// time beside the one image of its edited file.
// Throws EPackError for what cannot be packed, naming the files or entries (every file refused,
// in its Refusals()): a name that stands
// for no picture (or two names for one), a picture of another size, a damaged PNG file, bytes
// that would change an unknown picture's kind, a container whose directory runs backwards or
// whose pictures lie outside it, one that does not extract whole where a file replaces a
// picture, a layout that cannot hold the pictures; a budget passed (EPackError with its
// Budget()), in directory order whatever the threads did; and when the container read back
// differs from what was meant. Throws what reading a file throws, EOutOfMemory, and ECancelled
// once a stop is requested.
// Of `options`, the threads, the stop and the budgets count here; where the container goes is
// PackFiles's.
Packed Pack(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
            const PackOptions& options = {});
// What Pack says of `files` without making the new container: the pictures they change, each
// checked as Pack checks it (the report's counts, changed pictures, names taken and files
// ignored; its layout and sizes are the original's). Throws EPackError for what Pack refuses of
// the files, but not for a layout that cannot hold the new pictures.
PackReport Examine(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
                   const PackOptions& options = {});
// Of an original read only in part: the spans of it that were read (from, to; in order of their
// starts; they may meet). The other bytes are zeros in its buffer.
struct PartRead {
  std::vector<std::pair<std::int64_t, std::int64_t>> held;
  // Reads the original's bytes at `at` into `into` from its file (once what a pack may look at
  // is examined: the old pictures, as the new container is laid out and checked). Throws
  // EPackError when the file no longer holds them.
  using Reader = std::function<void(std::int64_t at, std::span<std::uint8_t> into)>;
  Reader read;
};

// What a pack reads of a container whose header (the marker at `marker`) and directory are in
// `original`: the header's fields, the directory and the picture area, each with the length of
// a marker on either side (a marker a pack could make across their edges is then seen whole).
// Nothing when the layout is one a pack refuses, which is then told of the whole original.
std::optional<PartRead> WhatAPackReads(std::span<const std::uint8_t> original, std::int32_t marker);

// Where a pack writes the new container while it is made: what a pack cannot change of the
// original first, on a thread of its own while the pictures are examined, and the rest once
// the container is checked.
class EarlyWriter {
 public:
  virtual ~EarlyWriter() = default;
  // When the original was read only in part: what of it was. The writer then writes the bytes
  // that were not read from the original's file, and the pack neither looks at them nor checks
  // them.
  virtual const PartRead* Part() const { return nullptr; }
  // Begins writing the bytes of `original` but for `changing` (spans from, to within it, by
  // their starts; they may meet), which a pack may change; the bytes stay where they are until
  // Await.
  virtual void Begin(std::span<const std::uint8_t> original,
                     std::vector<std::pair<std::int64_t, std::int64_t>> changing) = 0;
  // Waits for what Begin began: throws what it met. Before anything of `original` changes.
  virtual void Await() = 0;
  // Stops what Begin began and waits for it, whatever it met: the pack fails.
  virtual void Abandon() noexcept = 0;
};

// The runs of bytes (at, length) outside `changing`, as an EarlyWriter is given it.
std::vector<std::pair<std::size_t, std::size_t>> OutsideRuns(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& changing);

// The same, the new container made in the buffer of `original` itself (what stays of the
// source stays where it is, and nothing is copied but the old picture area): a pack then holds
// little more than the source. The buffer is the new container's, or gone when the pack fails.
// With `early`, the bytes the pack cannot change are written there while it is made.
Packed Pack(platform::ByteBuffer original, std::span<const FolderFile> files,
            const PackOptions& options = {}, EarlyWriter* early = nullptr);

}  // namespace kelvane::pack
