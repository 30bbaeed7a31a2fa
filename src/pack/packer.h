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
#include <vector>

#include "extract/entry_report.h"
#include "platform/byte_buffer.h"

namespace kelvane::pack {

// One file of the folder: its name, and how to read its bytes (called once, on any thread;
// throws EPackError when it cannot).
struct FolderFile {
  std::string name;
  std::function<std::vector<std::uint8_t>()> read;
};

// Where the new pictures went.
enum class Layout {
  Same,     // nothing changed: the new container is the original, byte for byte
  InPlace,  // the pictures fit in the old picture area, written there in directory order
  Moved,    // they did not: a new area at the end of the file, the header's delta pointing at it
};

// A picture whose file changed it.
struct ChangedPicture {
  std::int64_t index = 0;  // its entry
  std::string name;        // its file in the folder
  Kind kind = Kind::Unknown;
};

struct PackReport {
  std::int64_t entries = 0;    // directory entries
  std::int64_t pictures = 0;   // entries that hold a picture
  std::int64_t unchanged = 0;  // pictures whose file is as an extraction writes it
  std::int64_t missing = 0;    // pictures without a file in the folder: kept as they are
  Counts changed;  // pictures whose file differs, by kind (of its counts, those of kinds)
  std::uint64_t bytesBefore = 0;  // the container's size
  std::uint64_t bytesAfter = 0;
  std::uint64_t areaBefore = 0;  // its picture area's size
  std::uint64_t areaAfter = 0;
  Layout layout = Layout::Same;
  std::vector<std::string> ignored;             // files of the folder that name no picture
  std::vector<ChangedPicture> changedPictures;  // in directory order
};

struct Packed {
  platform::ByteBuffer container;  // the new container, checked
  PackReport report;
};

struct PackOptions {
  // Threads that read and compress pictures: 0 takes one a hardware thread. The outcome is the
  // same for any number.
  unsigned jobs = 0;
  std::stop_token stop;  // once requested: ECancelled, at the next piece of any picture
  // The most bytes the pictures this pack looks into may inflate or decode to in all (the old
  // pixel blocks of edited pictures, and every edited PNG file, at 4 bytes a pixel); nothing:
  // an extraction's default (64 times the container plus 4 GiB); 0: no limit.
  std::optional<std::uint64_t> maxInflatedBytes;
  // The most bytes the edited pictures may take as the files an extraction of the new container
  // writes for them; nothing: an extraction's default (16 times the container plus 1 GiB); 0:
  // no limit.
  std::optional<std::uint64_t> maxOutputBytes;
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
Packed Pack(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
            const PackOptions& options = {});

}  // namespace kelvane::pack
