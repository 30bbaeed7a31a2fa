// kelvane's library: the pictures of a resource container, read, looked into and extracted by
// the same code as kelvane-extract's.
//
// The API is kept stable within a major version (KELVANE_API_VERSION_MAJOR): the names below
// keep their meaning, and the structures may only grow by members added at their end, with
// defaults. Nothing of the library's inner layers shows here: this header needs the standard
// library alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kelvane/types.h"
#include "kelvane/words.h"

#define KELVANE_API_VERSION_MAJOR 1
#define KELVANE_API_VERSION_MINOR 8

namespace kelvane {
inline namespace v1 {

// The version of the library, "0.1.0", as the programs print it.
std::string Version();
// The text of `--version` for `program`, as GNU tools print it: the program, the package and the
// version on the first line, then the revision built from, the copyright and the licence (since
// 1.3).
std::string VersionText(std::string_view program);

// What the work reports while it goes, from the thread that called it: `done` of `total`
// entries are through.
using ProgressFunction = std::function<void(std::int64_t done, std::int64_t total)>;

// What is known of a container once its header is read, before any of its entries (since 1.1).
struct ContainerInfo {
  Header header;
  std::uint64_t sourceBytes = 0;
  std::int64_t entries = 0;  // the pictures its directory describes
};
// Reports that the header was read; called once, from the thread that called the work.
using HeaderFunction = std::function<void(const ContainerInfo& info)>;
// Reports what became, or would become, of one taken entry, with its action: in directory order,
// each once it is through (a picture that fails and ends an extraction, just before the end),
// from the thread that called the work.
using EntryFunction = std::function<void(const Entry& entry)>;

// Threads that several extractions and looks share, started once for all of them with the
// first picture (since 1.4): a program over many containers runs them side by side on one set
// of threads instead of starting threads for each. A run given them makes its pictures there,
// at most `jobs` at once (all of them for 0; `jobs` 1 still makes every picture on the thread
// that called the run), the pictures a run waits for first, of the run that came first. The
// outcome is the same as on threads of the run's own. They may be shared by runs on any
// threads, and go once the last run given them has ended.
class Workers {
 public:
  explicit Workers(unsigned count = 0);  // 0: one a hardware thread
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned count() const;

 private:
  friend struct WorkersInside;
  struct State;
  std::unique_ptr<State> state_;
};

struct InspectOptions {
  unsigned jobs = 0;  // threads; 0: one a hardware thread. The outcome is the same for any.
  Choice choice;
  Budgets budgets;
  ProgressFunction progress;
  std::stop_token stop;   // once requested, the work ends with Error::Code::Cancelled
  HeaderFunction header;  // since 1.1
  // Each entry as it is found (since 1.1); when given, Inspection::entries stays empty, so that
  // the memory a look takes does not grow with the directory.
  EntryFunction entry;
  std::shared_ptr<Workers> workers;  // threads shared with other work (since 1.4)
};

// What an inspection found: every taken entry with its action, and the totals.
struct Inspection {
  Counts counts;
  std::vector<Entry> entries;
  std::int64_t nothing = 0;            // pixel blocks that inflate to nothing to write
  std::int64_t failed = 0;             // entries whose picture cannot be made
  std::uint64_t storedBytes = 0;       // the files of the stored pictures
  std::uint64_t pixelBytes = 0;        // the pixels of the pixel blocks
  std::uint64_t inflatedBytes = 0;     // what the pixel blocks inflate to, those that fail too
  std::optional<std::int64_t> endsAt;  // the entry at which an extraction would end
  bool stoppedAtBudget = false;        // a budget was reached at `endsAt`: nothing after it
  // What `kelvane-extract --test` says: whether an extraction would write every picture the
  // directory describes, and so succeed.
  bool passes = false;
  std::optional<Entry> ending;  // the entry at `endsAt`, as found (since 1.1)
  // What `kelvane-extract --test --strict` says: it passes, and no entry gives the skip line
  // (since 1.3).
  bool passesStrictly = false;
};

// RGBA pixels, 4 bytes each, rows top to bottom.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A container, read whole into memory. Its functions may be called from several threads at
// once; each call keeps its own state.
class Container {
 public:
  // Reads the file at `path`. Throws Error (NotFound, Layout) when it is no container.
  static Container Open(const std::filesystem::path& path);
  // A copy of `bytes`, as if read from a file.
  static Container FromBytes(std::span<const std::uint8_t> bytes);

  Container(Container&&) noexcept;
  Container& operator=(Container&&) noexcept;
  ~Container();

  const Header& header() const;
  std::uint64_t sourceBytes() const;
  std::int64_t entryCount() const;  // entries in the directory

  // Entry `index` as the directory describes it, without its picture looked at.
  Entry entry(std::int64_t index) const;
  // The data bytes of entry `index`, as long as the directory gives them, of an entry that holds
  // a picture; nothing for any other (since 1.5). They live as long as the container.
  std::span<const std::uint8_t> data(std::int64_t index) const;
  // The whole container's bytes (since 1.5).
  std::span<const std::uint8_t> bytes() const;
  // Every entry, and what an extraction would do with each: what `kelvane-extract --list`
  // shows. A damaged entry is reported and the inspection goes on, up to a budget. Throws
  // InspectError when the work ends early (it was cancelled, say).
  Inspection Inspect(const InspectOptions& options = {}) const;

  // The bytes of the file an extraction writes for entry `index`: a stored picture as it is, a
  // pixel block as the PNG file made of it. Throws Error (InvalidArgument) when the entry holds
  // no picture or its pixels no whole row, and the errors of making the picture.
  std::vector<std::uint8_t> File(std::int64_t index, const Budgets& budgets = {}) const;
  // The pixels of the picture of entry `index`, as RGBA: a pixel block's rows, or a stored PNG
  // file decoded (any colour type and depth made 8-bit RGBA, no gamma applied; since 1.3), its
  // pixels charged to the inflated budget first. Throws Error (InvalidArgument) when the entry
  // holds no pixel block with a whole row nor a stored PNG file, and Error (Picture) when that
  // file cannot be read.
  Pixels DecodePixels(std::int64_t index, const Budgets& budgets = {}) const;

 private:
  struct State;
  explicit Container(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct ExtractOptions {
  unsigned jobs = 0;  // threads; 0: one a hardware thread. The files are the same for any.
  Choice choice;
  Budgets budgets;
  // Wait for another extraction into the same folder to end, instead of failing.
  bool waitForFolder = false;
  ProgressFunction progress;
  // Each line of the run log, as the window shows it; nothing: no log.
  std::function<void(const std::string& line)> log;
  std::stop_token stop;  // once requested, the run ends with Error::Code::Cancelled
  // After a run that reached its end, the gallery page index.html in the folder: every picture
  // written at its true size, by width, with a filter and an enlarged view, as
  // `kelvane-extract --gallery` writes it. An index.html there that no run wrote is kept: the
  // extraction then fails (Error::Code::Folder) before it writes anything.
  bool gallery = false;
  HeaderFunction header;  // since 1.1
  EntryFunction entry;    // since 1.1
  // Make the image folder (one level) when it is missing, and remove it again when the run
  // wrote nothing into it. false: the folder must stand already, made by the caller (the
  // window makes it when a source is chosen), and is never removed (since 1.3).
  bool makeFolder = true;
  std::shared_ptr<Workers> workers;  // threads shared with other work (since 1.4)
  // Each entry's digests in its report (Entry::digests, Entry::duplicateOf), and the source's in
  // the summary, taken while the pictures are made (since 1.5).
  bool digests = false;
  // After a run that reached its end, its manifest (digests taken), made whole under a temporary
  // name: at this path, or for an empty one as kManifestName in the image folder (since 1.5).
  std::optional<std::filesystem::path> manifest;
  // What becomes of a file that stands already under a picture's name (since 1.5). An update
  // trusts the folder's manifest, when it has one, for each picture whose data is unchanged and
  // whose file still holds what the manifest says: that one is not made at all; any other is
  // made and compared with the file. A file kept keeps its time of change. The folder's manifest
  // is written again only when `manifest` asks for it: a manifest that a later update left
  // behind is trusted only where its files still hold what it says.
  ExistingFiles existing = ExistingFiles::Replace;
  // Once the run reached its end, remove the pictures' files of the folder (only names a run
  // gives pictures) that it neither wrote nor kept: the pictures of entries that are gone. Not
  // with a choice of entries (since 1.5).
  bool removeOthers = false;
  // A picture that cannot be made (its data is damaged: Error::Code::Picture) does not end the
  // run: every other picture is written, each such entry is reported (Action::Fail) and kept in
  // ExtractSummary::failures, and once the run has reached its end it throws ExtractError with
  // the first one's error. Other errors (a budget, a file that cannot be written) end the run
  // as ever (since 1.7).
  bool keepGoing = false;
};

struct ExtractSummary {
  Counts counts;
  std::filesystem::path folder;     // the image folder
  std::uint64_t bytesWritten = 0;   // the size of the files written
  std::uint64_t bytesInflated = 0;  // what the pixel blocks inflated to
  // Whether the extraction wrote every picture the directory describes (none missing).
  bool complete = false;
  std::filesystem::path gallery;  // the gallery page, when one was asked for
  // In an ExtractError: the entry whose picture could not be made, which ended the run (since
  // 1.1).
  std::optional<Entry> failed;
  std::string sha256;              // with digests: the source's SHA-256 (since 1.5)
  std::filesystem::path manifest;  // the manifest, when one was asked for (since 1.5)
  // Of the files counted as written, those that stood already and were kept; and the files of
  // pictures that are gone, removed (since 1.5).
  std::int64_t kept = 0;
  std::int64_t removed = 0;
  // With keepGoing: the entries whose picture could not be made, and those that repeat them, in
  // directory order (since 1.7).
  std::vector<Entry> failures;
};

// An extraction that ended early (since 1.1): the error, and the summary of what the run did
// until then (its pictures in place stay whole; `complete` is false).
class ExtractError : public Error {
 public:
  ExtractError(const Error& error, ExtractSummary summary);
  const ExtractSummary& summary() const noexcept { return *summary_; }

 private:
  std::shared_ptr<const ExtractSummary> summary_;  // shared: an exception is copied
};

// An inspection that ended early (since 1.1): the error, and what it had found until then.
class InspectError : public Error {
 public:
  InspectError(const Error& error, Inspection found);
  const Inspection& found() const noexcept { return *found_; }

 private:
  std::shared_ptr<const Inspection> found_;
};

// The sides of a picture.
struct IconSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A Windows icon file of a container's pictures (since 1.3).
struct Icon {
  std::vector<std::uint8_t> file;   // the icon file's bytes
  std::vector<IconSize> sizes;      // its pictures' sides, in its order
  std::int64_t sameSize = 0;        // pictures left out: one of their size came before them
  std::int64_t withoutPicture = 0;  // entries taken that hold no picture an icon can show
};

struct IconOptions {
  InspectOptions look;  // the entries chosen, the threads, budgets (the output's counts the
                        // icon's bytes) and the request to stop
  // Said after the refusal of a picture too large for an icon, of how to choose others: "(choose
  // others with --index, --width or --kind)".
  std::string tooLargeHint;
};

// The pictures that an extraction of `container` would write for the chosen entries (stored PNG
// files and pixel blocks, in directory order, a repeat once, the first picture of each size), as
// one icon file: a picture under 256 pixels a side as a 32-bit bitmap of its pixels with the mask
// of its transparent ones, one of 256 as its PNG file, each read back before the file is given.
// Throws Error: Picture when an extraction would not run through the container, or a stored PNG
// file has no header or cannot be read; InvalidArgument for a picture of more than 256 pixels a
// side, or when no entry chosen holds a picture; OutputBudget and Output when the icon would take
// more than its budget or than 4 GiB; and what an inspection throws (since 1.3).
Icon MakeIcon(const Container& container, const IconOptions& options = {});

// The PNG file that kelvane's own writer makes of `pixels`, as an extraction makes one of a pixel
// block (at its zlib level, 7; 1 is the fastest), read back by an independent reader and compared
// with them before it is given. Throws Error (InvalidArgument) for pixels that are no picture,
// Output when the file read back does not hold them (since 1.3).
std::vector<std::uint8_t> PngFile(const Pixels& pixels, int deflateLevel = 7);

// The picture that stands for the container at `source` in a file manager: its widest that can
// be decoded (a stored PNG file or a pixel block; of pictures of one width, the one with more
// data; of the 8 widest at most, within 64 MiB of pixels), fitted into a square of `size`
// pixels, its proportions kept: enlarged by repeating pixels, so that an icon stays sharp, or
// made smaller by averaging the pixels each one covers, weighed by their alpha. Reads no more of
// the file than it needs. Throws Error: NotFound, Layout when it is no container or shows no
// picture (since 1.3).
Pixels Thumbnail(const std::filesystem::path& source, std::uint32_t size);
// The same of the bytes of `source`, read as they are needed (since 1.8). Throws Error: NotFound
// when they cannot be read, Layout as above.
Pixels Thumbnail(ByteSource& source, std::uint32_t size);
// Whether `source` is a container by its content, as a desktop tells a file's type: the marker
// within its first 64 KiB, with room for the header's fields before it. What tells a container
// from a camera raw photo of the same extension; reads no more than those bytes (since 1.8).
// Throws Error (NotFound) when they cannot be read.
bool IsContainerByContent(ByteSource& source);

// A pack that was refused (since 1.3): the error (Refused, with the first refusal's message; or
// what else ended the pack), and every file of the folder refused, in directory order.
class PackError : public Error {
 public:
  struct Refusal {
    std::string message;  // "FILE: why"
    std::string reason;   // what the system said, or ""
    // OutputBudget or InflateBudget when a budget is why: the caller may say how to change it.
    std::optional<Error::Code> budget;
  };
  PackError(const Error& error, std::vector<Refusal> refusals, std::optional<Code> budget);
  const std::vector<Refusal>& refusals() const noexcept { return *refusals_; }
  // The budget that ended the pack, when one did.
  std::optional<Code> budget() const noexcept { return budget_; }

 private:
  std::shared_ptr<const std::vector<Refusal>> refusals_;  // shared: an exception is copied
  std::optional<Code> budget_;
};

// Puts the pictures of `folder` back into the container at `original`, as kelvane-pack does: a
// file named as an extraction names a picture (WIDTH-START.png or .unkn) replaces that picture
// in its kind when it changed it (a pixel block gets the file's pixels, 8-bit RGBA of any PNG
// file, of the same size), and every other byte of the container is kept. The new container is
// made in memory, read back with the extraction's own reader, and written to `options.output`
// (or in place) through a temporary name, never through a link; a dry run writes nothing.
// Throws PackError for what it refuses (every file refused), and Error for the rest: NotFound,
// Layout, Output, Cancelled, the budgets (since 1.3).
PackReport Pack(const std::filesystem::path& original, const std::filesystem::path& folder,
                const PackOptions& options = {});

// Patches of edited pictures (since 1.6): a zip archive of the edits of a folder against the
// container they were made on, which common tools open (docs/json.md tells its record). Writes
// the patch of the pictures of `folder` that differ from `original`'s (checked as a pack checks
// them) at `patch`, a file made whole under a temporary name; nothing else is written. A folder
// without edits gives an empty patch. Throws as Pack does.
PackReport MakePatch(const std::filesystem::path& original, const std::filesystem::path& folder,
                     const std::filesystem::path& patch, const PackOptions& options = {});
// Applies the patch at `patch` to `container`, written as `options` say (as Pack writes): to its
// base, checked by the base's digest and each edit's by the digest of what it replaces; with
// PackOptions::rebase to another version, each edit carried by content (Carried) under the rule
// of conflicts. Throws PackError for a patch refused (no patch, a hostile or damaged one, another
// base, edits that do not fit, conflicts) and as Pack does; nothing is written then.
PackReport ApplyPatch(const std::filesystem::path& container, const std::filesystem::path& patch,
                      const PackOptions& options = {});

// Looks into the container at `source` as Container::Inspect does, reading only the header, the
// directory and the pictures, a piece at a time and never the whole file: what
// `kelvane-extract --list` and `--test` do (since 1.1). Throws InspectError (NotFound, Layout,
// Cancelled, ...) when the look ends early.
Inspection Inspect(const std::filesystem::path& source, const InspectOptions& options = {});

// What the command line says of the pictures that `counts` finds missing from the source:
// "the container is cut short: 110 pictures lie past its end"; "" when none are (since 1.2).
std::string DamageText(const Counts& counts);

// Why the gallery page may not be written into `folder` (an index.html there that no run wrote,
// which an extraction with `gallery` keeps and fails for), for the caller to add its own hint of
// how to go on; nothing when it may (since 1.3).
std::optional<std::string> GalleryRefusal(const std::filesystem::path& folder);

// What an extraction made of a container, with the digests of its data, its files and its
// pixels (since 1.5): written as JSON Lines (docs/json.md), one record for the container and
// one for each entry taken, in directory order. kelvane-diff takes it in place of the container,
// and an update of the folder trusts its digests only where the files still hold them.
struct Manifest {
  std::string source;  // the container, as the run was given it
  std::uint64_t sourceBytes = 0;
  std::string sha256;  // the container's SHA-256, as sha256sum prints it
  Header header;
  std::int64_t entries = 0;  // the entries of its directory
  std::vector<Entry> taken;  // each entry taken, with its action and its digests
};
// The manifest's name in an image folder: "manifest.jsonl".
extern const std::string_view kManifestName;
// The manifest as JSON Lines, a record a line.
std::string ManifestText(const Manifest& manifest);
// Reads a manifest from its text. Throws Error (Layout) for text that is no manifest, naming the
// line that is not.
Manifest ParseManifest(std::string_view text);
// Reads the manifest at `path`: Error (NotFound) when it cannot be read, and what ParseManifest
// throws.
Manifest ReadManifest(const std::filesystem::path& path);

// Two versions of a container compared (since 1.5). Each side is a container, an image folder
// (an extraction, perhaps edited) or a manifest. The pictures of each side are its files, by
// name (of entries that name one file, the first), and they are paired in three rounds, each
// over what the rounds before left: the same bytes (the data bytes, when both sides know them,
// else the files), in directory order; else the same pixels (their RGBA digest at the same
// width); else the same place (the index when both sides know it, else the data start; the
// same width and kind of file). What is left is removed (the old side's) or added (the new's).
enum class Change : std::uint8_t {
  Same,       // the same bytes at the same place
  Reencoded,  // the same pixels in other bytes
  Changed,    // at the same place, other pixels (or sizes, or bytes of an unknown picture)
  Moved,      // the same bytes at another index or data start: under another name
  Added,
  Removed,
};
// "same", "re-encoded", "changed", "moved", "added", "removed".
std::string ChangeName(Change change);

// How two pictures of one size differ.
struct PixelDifference {
  std::int64_t pixels = 0;  // pixels that differ in any channel
  double share = 0;         // of all pixels, 0 to 1
  // The box around them.
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int largest = 0;  // the largest difference of one channel, 1 to 255
};

// One picture of either side, or a pair.
struct Difference {
  Change change = Change::Same;
  std::optional<Entry> before;  // the old side's: all but Added
  std::optional<Entry> after;   // the new side's: all but Removed
  // Changed: how the pixels differ, when both sides' pixels could be compared.
  std::optional<PixelDifference> pixels;
  // Changed without `pixels`: why ("the sizes differ: 32 x 32 and 32 x 48", a damaged picture);
  // Added or Removed: a damaged picture's reason, when it is one.
  std::string reason;
};

enum class VersionKind : std::uint8_t { Container, Folder, Manifest };
// "container", "folder", "manifest".
std::string VersionKindName(VersionKind kind);

struct VersionSide {
  std::filesystem::path path;
  VersionKind kind = VersionKind::Container;
  // A container's digest (with DiffOptions::containerDigests), or the one its manifest gives.
  std::string sha256;
};

struct Comparison {
  VersionSide before;
  VersionSide after;
  // Every picture of both sides, Same ones too, in the new side's order with each removed one
  // where it stood in the old.
  std::vector<Difference> differences;
  std::int64_t count(Change change) const;
  bool differs() const;  // anything but Same
};

struct DiffOptions {
  unsigned jobs = 0;  // threads; 0: one a hardware thread. The outcome is the same for any.
  // Each picture decoded for a comparison may inflate to at most the inflated budget (default:
  // 4 GiB); what does not fit is compared by its digests alone.
  Budgets budgets;
  std::stop_token stop;  // once requested, Diff throws Error (Cancelled)
  // A container's own digest in VersionSide::sha256: one pass over its whole file, on a thread
  // of its own beside the rest (a manifest gives its digest always).
  bool containerDigests = false;
  // The report page, written whole to this path once the comparison is made: one HTML file that
  // holds its pictures and asks for nothing else, with each picture that differs before and
  // after, side by side and under a slider, the mask of its changed pixels, the figures, filters
  // by change and width, keys, and light and dark. Nothing: no page.
  std::filesystem::path report;
};

// What kelvane-diff says of one difference: "changed 32-1838.png -> 32-1838.png: 12 pixels
// (4.69%) in 4 x 3 at 5,6, largest 200", "added 32-9000.png".
std::string DifferenceText(const Difference& difference);
// "1,380 entries: 1,371 same, 3 changed, 2 moved, 1 re-encoded, 2 added, 1 removed": every
// change there is, and "same" always.
std::string ComparisonSummary(const Comparison& comparison);

// Compares `before` with `after`: what is a folder is an image folder, a file whose first line
// is a manifest's is a manifest, anything else a container. A damaged picture on either side is
// a difference with its reason. Throws Error: NotFound, Layout for a side that is none of the
// three, Cancelled, OutOfMemory.
Comparison Diff(const std::filesystem::path& before, const std::filesystem::path& after,
                const DiffOptions& options = {});

// The image folder of a source: beside it, named after it.
std::filesystem::path ImageFolderOf(const std::filesystem::path& source);

// Extracts the pictures of the container at `source` into `folder` (its image folder when
// empty), made when missing, as kelvane-extract does. Throws ExtractError when the run ends
// early; a run that reached its end returns its summary, which tells of pictures missing from
// the source.
ExtractSummary Extract(const std::filesystem::path& source,
                       const std::filesystem::path& folder = {},
                       const ExtractOptions& options = {});

}  // namespace v1
}  // namespace kelvane
