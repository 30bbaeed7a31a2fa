// kelvane's vocabulary: the words the library and every layer under it share, an error with
// its code, a container's header, an entry and what becomes of it, counts, choices and budgets.
// <kelvane/kelvane.h> includes it; it needs the standard library alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {
inline namespace v1 {

// Every failure of the library is an Error: a message, as the command line gives it, and apart
// from it, when the operating system gave one, its reason. Extract throws an ExtractError and
// the inspection of a file an InspectError, which also tell what was done before the end.
class Error : public std::runtime_error {
 public:
  enum class Code : std::uint8_t {
    NotFound,         // the source cannot be opened, or is no file to read
    Layout,           // no container: the marker, the header or the directory is missing
    Picture,          // a picture cannot be made: its stream is broken, or its PNG file
    OutputBudget,     // the files would take more bytes than allowed
    InflateBudget,    // the pixel blocks would inflate to more bytes than allowed
    Folder,           // the image folder cannot be written into: a link, or in use
    Output,           // a file cannot be made or written whole
    Cancelled,        // the work was asked to stop
    OutOfMemory,      // memory ran out
    InvalidArgument,  // the caller asked for what cannot be: an entry past the directory, say
    Refused,          // a pack refused the files it was given: damaged, resized, ... (since 1.3)
  };
  Error(Code code, const std::string& message, std::string reason = {});
  // `brief`: the error's own words, where `message` says more (since 1.1).
  Error(Code code, const std::string& message, std::string reason, std::string brief);
  Code code() const noexcept { return code_; }
  // What the system said ("Permission denied"), or "".
  const std::string& reason() const noexcept { return reason_; }
  // The error's own words, without the system's reason or the place of a failing picture that
  // what() adds: "file not found!", "error" (since 1.1).
  const std::string& brief() const noexcept { return brief_; }

 private:
  Code code_;
  std::string reason_;
  std::string brief_;
};

// The fields of the container's header, as the log shows them: signed 32-bit values.
struct Header {
  std::int32_t marker = 0;   // where the marker "ICON_16BIT_V2" begins
  std::int32_t base = 0;     // the field 12 bytes before it
  std::int32_t size = 0;     // the field 8 bytes before it
  std::int32_t pheader = 0;  // the directory describes pheader + 1 pictures
  std::int32_t delta = 0;
  std::int32_t offset = 0;   // where the directory begins
  std::int32_t picbase = 0;  // where its entries count from
};

enum class Kind : std::uint8_t {
  StoredPng,   // a PNG file, written as it is
  PixelBlock,  // zlib-compressed BGRA pixels, written as an RGBA PNG file
  Unknown,     // anything else, written as it is
};

// What an extraction does with an entry.
enum class Action : std::uint8_t {
  Write,    // writes its picture's file
  Skip,     // logs the skip line: the entry holds no picture, or its pixels no whole row
  Repeat,   // makes the same file as an earlier entry: nothing more is written
  Nothing,  // a pixel block that inflates to 0 or 1 bytes: no file and no line
  Fail,     // its picture cannot be made: an extraction ends here
};

// "png", "block", "unknown"; "write", "skip", "repeat", "nothing", "fail": the words of the
// listing and of the JSON records.
std::string KindName(Kind kind);
std::string ActionName(Action action);

// The SHA-256 digests of an entry, each as sha256sum prints it (64 lowercase hexadecimal digits),
// "" where there is none (since 1.5).
struct Digests {
  std::string data;  // its data bytes in the container, of an entry that holds a picture
  std::string file;  // the file an extraction writes for it
  // Its picture's pixels as RGBA, 4 bytes a pixel, rows top to bottom, as Container::DecodePixels
  // gives them: of a pixel block, and of a stored PNG file that can be decoded.
  std::string pixels;
};

// One directory entry: where its data lies and, when it holds a picture, what the picture is.
struct Entry {
  std::int64_t index = 0;  // its place in the directory, from 0
  std::int32_t dataStart = 0;
  std::int32_t dataLength = 0;
  bool holdsPicture = false;  // the fields below that describe a picture are set only then
  std::uint8_t width = 0;
  Kind kind = Kind::Unknown;
  std::string fileName;  // its file in the image folder
  // Set by an inspection (Container::Inspect), and there alone:
  std::optional<std::int64_t> height;  // a pixel block's rows, or a stored PNG header's height
  std::optional<Action> action;
  std::int64_t repeats = -1;                // Repeat: the entry it repeats
  std::string reason;                       // Skip, Nothing and Fail: why, in words
  std::optional<std::uint64_t> bytes;       // Write: the size of a stored picture's file
  std::optional<std::uint64_t> pixelBytes;  // Write: a pixel block's pixels, 4 bytes each
  // Set by a run asked for digests (ExtractOptions::digests), and there alone (since 1.5):
  Digests digests;  // Write and Repeat
  // Write: the first entry taken before it whose file holds the same bytes under another name.
  std::optional<std::int64_t> duplicateOf;
  // Write, in an update: the file that stood under its name holds its bytes already, and was
  // left as it stood (since 1.5).
  bool kept = false;
};

// What becomes of a file that stands already under a picture's name (since 1.5).
enum class ExistingFiles : std::uint8_t {
  Replace,  // the picture's file takes its place
  Update,   // a file that holds the picture's bytes already is left as it stands
  Keep,     // every file is left as it stands, as cp -n does
};

// Pictures an extraction writes, or would, and what it passes over.
struct Counts {
  std::int64_t pngFromBlocks = 0;  // pixel blocks written as PNG files
  std::int64_t storedPng = 0;      // stored PNG files written as they are
  std::int64_t unknown = 0;        // unrecognised pictures written as they are
  std::int64_t skipped = 0;        // entries that give the skip line
  std::int64_t repeated = 0;       // entries that repeat an earlier one
  std::int64_t taken = 0;          // entries taken (all, unless some were chosen)
  std::int64_t totalEntries = 0;   // entries in the directory
  std::int64_t pastEnd = 0;        // pictures that run past the end of the source
  std::int64_t beforeStart = 0;    // pictures that would begin before its start

  // The pictures whose bytes the source does not hold (since 1.3).
  std::int64_t missing() const { return pastEnd + beforeStart; }
  // Counts one picture of `kind` written, or that would be (since 1.3).
  void countWritten(Kind kind) {
    ++(kind == Kind::PixelBlock ? pngFromBlocks : kind == Kind::StoredPng ? storedPng : unknown);
  }
};

// Which entries to take: an entry is taken when it passes every list given, and an empty list
// passes every entry. Ranges are inclusive; a choice of widths, kinds or names takes pictures
// only.
struct Choice {
  struct Range {
    std::int64_t first = 0;
    std::int64_t last = 0;
  };
  std::vector<Range> indices;
  std::vector<Range> widths;
  std::vector<Kind> kinds;
  // Shell patterns on the name of the picture's file ("32-*.png", "*.unkn"), any of which it
  // must match whole: "*", "?" and "[...]" as a shell takes them (since 1.7).
  std::vector<std::string> names;
};

// How much work and output one extraction or inspection may take. Nothing: the defaults of the
// command line (16 times the source's size plus 1 GiB of files, 64 times plus 4 GiB
// inflated); 0: no limit.
struct Budgets {
  std::optional<std::uint64_t> maxOutputBytes;
  std::optional<std::uint64_t> maxInflatedBytes;
};

// The kind a word of KindName names; nothing for any other word (since 1.1).
std::optional<Kind> KindNamed(std::string_view name);

// "entry 4 at 1838, width 32": where an entry lies, as every message of the library and the
// command line says it; the width only for an entry that holds a picture (since 1.3).
std::string EntryPlace(const Entry& entry);

// Putting edited pictures back into a container (since 1.3): where the new pictures went.
enum class PackLayout : std::uint8_t {
  Same,     // nothing changed: the new container is the original, byte for byte
  InPlace,  // the pictures fit in the old picture area, written there in directory order
  Moved,    // they did not: a new area at the end of the file, the header's delta pointing at it
};
// "same", "in-place", "moved": the words of kelvane-pack --json (since 1.6).
std::string PackLayoutName(PackLayout layout);

// A picture whose file changed it.
struct ChangedPicture {
  std::int64_t index = 0;  // its entry
  std::string name;        // its file in the folder
  Kind kind = Kind::Unknown;
};

// Edits carried onto another version of their container (since 1.6): each edited picture of the
// version it was made on is paired with a picture of the other by content, in three rounds over
// what the rounds before left, the edits in directory order: the same data bytes (the same width
// and class of file: a PNG file or unknown bytes), the entry of the same index first; else the
// same RGBA pixels at the same width; else the entry of the same index, width and kind, which
// the other version changed.
enum class Carried : std::uint8_t {
  Same,       // to the same bytes at the same index
  Moved,      // to the same bytes at another index or data start: another name
  Reencoded,  // to the same pixels in other bytes
  Changed,    // to the picture of its place, which the other version changed: a conflict
  LeftOver,   // to nothing: the other version has no picture of its content or place
};
// "same", "moved", "re-encoded", "changed", "left over" (since 1.6).
std::string CarriedName(Carried carried);

// What becomes of an edit whose picture the other version changed too (since 1.6).
enum class Conflicts : std::uint8_t {
  Refuse,      // the pack is refused, naming each such edit
  KeepMine,    // the edit replaces the other version's picture all the same
  KeepTheirs,  // the other version's picture stays
};

// One edit carried (since 1.6).
struct CarriedEdit {
  std::string file;       // its file: in the folder, or in the patch
  std::int64_t from = 0;  // its entry in the version it was made on
  std::string fromName;   // that entry's picture name
  Carried carried = Carried::Same;
  std::optional<std::int64_t> to;  // the entry it was paired with
  std::string toName;              // that entry's picture name
  bool applied = false;            // it replaces that picture in the new container
};

// What a pack did.
struct PackReport {
  std::int64_t entries = 0;       // directory entries
  std::int64_t pictures = 0;      // entries that hold a picture
  std::int64_t unchanged = 0;     // pictures whose file is as an extraction writes it
  std::int64_t missing = 0;       // pictures without a file in the folder: kept as they are
  Counts changed;                 // pictures whose file differs: its counts by kind
  std::uint64_t bytesBefore = 0;  // the container's size
  std::uint64_t bytesAfter = 0;
  std::uint64_t areaBefore = 0;  // its picture area's size
  std::uint64_t areaAfter = 0;
  PackLayout layout = PackLayout::Same;
  std::vector<std::string> ignored;             // files of the folder that name no picture
  std::vector<ChangedPicture> changedPictures;  // in directory order
  // Files taken for the picture of another name (since 1.6): a name a tool saved it under, or
  // one PackOptions::names gives. The file's name, then the picture's.
  std::vector<std::pair<std::string, std::string>> renamed;
  // With a base or a patch: each edit, where it went (since 1.6).
  std::vector<CarriedEdit> carried;
  std::string patchSha256;  // a patch made: its SHA-256 (since 1.6)
};

struct PackOptions {
  // Threads that read and compress pictures: 0 takes one a hardware thread. The outcome is the
  // same for any number.
  unsigned jobs = 0;
  std::stop_token stop;  // once requested, the pack ends with Error::Code::Cancelled
  // The inflated budget counts what the pictures looked into inflate or decode to (the old pixel
  // blocks of edited pictures, and every edited PNG file at 4 bytes a pixel); the output budget,
  // the edited pictures as the files an extraction of the new container writes for them. Their
  // defaults are an extraction's.
  Budgets budgets;
  // Where the new container goes: NEW, or with `inPlace` the original itself (kept as ORIGINAL~
  // first with `backup`); neither: a dry run, which writes and locks nothing.
  std::filesystem::path output;
  bool inPlace = false;
  bool backup = false;
  // Wait for another pack replacing the same file to end, instead of failing.
  bool waitForFile = false;
  // The files of the folder that stand for pictures of other names, by the file's name (since
  // 1.6): a name a tool saved a picture under, mapped by hand.
  std::vector<std::pair<std::string, std::string>> names;
  // The folder holds edits made on the extraction of this other version of the container (since
  // 1.6): each is carried onto the picture of the same content (Carried).
  std::filesystem::path base;
  // A patch applied to a container that is not its base: its edits carried by content, as from a
  // base (since 1.6).
  bool rebase = false;
  Conflicts conflicts = Conflicts::Refuse;  // since 1.6
};

// Bytes that can be read at any place: an open file, or what stands for one, such as a stream a
// desktop shell hands over with no file name, or bytes in memory (since 1.8).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // How many bytes there are.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `bytes.size()` bytes at `offset`: how many; 0 at the end. On an error returns
  // nothing and sets `reason` to what was said.
  virtual std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                            std::string& reason) = 0;
};

}  // namespace v1
}  // namespace kelvane
