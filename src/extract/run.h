// The extraction run: load the source, report the container header, write every picture of
// its directory into the image folder, report the end and open the folder.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extract/encoder_slot.h"
#include "extract/entry_planner.h"
#include "extract/entry_report.h"
#include "extract/run_host.h"
#include "extract/source_file.h"
#include "platform/byte_budget.h"
#include "platform/file_io.h"

namespace kelvane::platform {
class OutputFolder;
class PictureFolder;
}  // namespace kelvane::platform

namespace kelvane::extract {

struct RunOptions {
  // The most bytes the pictures of the run may take in all; nothing: 16 times the source's size
  // plus 1 GiB; 0: no limit.
  std::optional<std::uint64_t> maxOutputBytes;
  // The most bytes the pixel blocks of the run may inflate to in all, the run's work; nothing:
  // 64 times the source's size plus 4 GiB; 0: no limit.
  std::optional<std::uint64_t> maxInflatedBytes;
  // Whether to wait for another run writing into the same folder to end, instead of failing.
  bool waitForFolder = false;
  // Browse's part too: the run makes the image folder (one level) when it is missing, first of
  // all, and again when another run removed it meanwhile; a folder it made is removed again when
  // the run ends without a picture in it, while the run holds the folder's lock. kelvane-extract
  // runs so; the window's Browse makes the folder apart from any run.
  bool makeFolder = false;
  // Threads that encode pictures: 1 encodes them one after another on the run's own thread;
  // 0 takes one a hardware thread. The outcome is the same for any number.
  unsigned jobs = 0;
  // The order in which the threads take the pictures.
  TakeOrder order = TakeOrder::LargestFirst;
  // Threads that other runs share, to make the pictures on instead of threads of the run's own:
  // at most `jobs` of them at once (all of them for 0); `jobs` 1 still makes every picture on
  // the run's own thread. Must outlive the run.
  WorkerThreads* workers = nullptr;
  // The entries the run takes; all when none is given. Must outlive the run.
  const EntrySelection* selection = nullptr;
  // Called once the walk has reached its end, before the closing lines, with the folder the
  // pictures went into still held: to put more files into it (a gallery page) as safely as the
  // pictures. What it throws ends the run.
  std::function<void(platform::PictureFolder& folder)> finish;
  // Whether each entry's report carries its digests (kelvane::Digests): of its data, its file
  // and its pixels, taken where the picture is made, and of a stored PNG file's pixels from
  // `storedPixels`, which decodes it (this layer reads no PNG file): "" when it cannot. Files
  // with the same bytes as an earlier one are reported as its duplicates.
  bool digests = false;
  // `inflated` is the run's budget, not to be charged: the file must decode within what is left.
  std::function<std::string(std::span<const std::uint8_t> file,
                            const platform::ByteBudget& inflated, std::stop_token stop)>
      storedPixels;
  // What becomes of a file that stands already under a picture's name. A file kept is reported
  // as written (kelvane::Entry::kept) and counted in RunSummary::kept.
  ExistingFiles existing = ExistingFiles::Replace;
  // With Update, once the folder is held: what the last run said of the folder's pictures (its
  // manifest, read from the folder), by file name. A picture whose data has the digest given, in
  // a file that still has the digest given, is not made again: its digests and height are taken
  // from here.
  // `entries`: the directory's, which bound what a manifest of it may hold.
  std::function<std::unordered_map<std::string, Entry>(platform::PictureFolder& folder,
                                                       std::int64_t entries)>
      lastRun;
  // Once the walk is through, remove the pictures' files of the folder (the names a run gives
  // pictures) that the run neither wrote nor kept; not with a selection, nor after a walk that
  // found pictures missing from the source.
  bool removeOthers = false;
  // A picture that cannot be made (its data is damaged) does not end the run: it is reported
  // and counted in RunSummary::failures, and the walk goes on to the end. The run then neither
  // opens the folder nor keeps a folder it made that holds nothing.
  bool keepGoing = false;
};

// The threads a run with `options` encodes on.
unsigned WorkerCount(const RunOptions& options);

// The budgets of a run over a source of `sourceSize` bytes under `options`, of the bytes of its
// files and of the bytes its pixel blocks inflate to; 0 means no limit.
std::uint64_t OutputBudget(const RunOptions& options, std::uint64_t sourceSize);
std::uint64_t InflateBudget(const RunOptions& options, std::uint64_t sourceSize);

// What one walk over a source of `sourceSize` bytes under `options` is held to: its two budgets.
struct WalkLimits {
  WalkLimits(const RunOptions& options, std::uint64_t sourceSize);
  platform::ByteBudget output;
  platform::ByteBudget inflated;
};

// What a run did, for a summary. Entries that repeat an earlier entry (the same file with the
// same bytes: the same data start and width, and the same length or, for a pixel block, all
// that the earlier one's stream took) are neither made nor written again: they count in
// `repeated` only.
struct RunSummary : Counts {
  std::int64_t walked = 0;          // directory entries walked: the last one taken, and before
  std::uint64_t bytesWritten = 0;   // the size of the files written
  std::uint64_t bytesInflated = 0;  // what the pixel blocks inflated to, those that failed too
  bool completed = false;           // the run reached its closing lines
  // The entry whose picture failed and ended the run, when one did.
  std::optional<Entry> failed;
  // With digests: the SHA-256 of the whole source, once the walk is through.
  std::string sourceDigest;
  std::int64_t kept = 0;     // files that stood already with the bytes they would be given
  std::int64_t removed = 0;  // files of pictures that are gone, removed
  // With keepGoing: the entries whose picture could not be made (and those that repeat them),
  // in directory order, and what failed the first of them.
  std::vector<Entry> failures;
  std::exception_ptr firstFailure;
};

// One run over one source into one image folder, reporting to one host. A run keeps all of its
// state in itself: runs on different threads share nothing.
class ExtractionRun {
 public:
  // `host` must outlive the run. The run stops at its next cancel point once `stop` is requested.
  ExtractionRun(std::filesystem::path source, std::filesystem::path imageFolder, RunHost& host,
                RunOptions options = {}, std::stop_token stop = {});

  // The whole run, as "Start" performs it. An error ends it at once: no later picture is
  // written, no closing line is appended and the folder is not opened. Throws ECancelled when
  // stopped, EFolderError when the folder is a link or another run is writing into it,
  // EOutputBudget past the budget, and the errors of the layout and of picture output.
  void Execute();

  const RunSummary& Summary() const { return summary_; }

  // The source, opened already by the caller (the window opens it before a run starts, so that
  // "file not found!" comes before anything of the run): Execute reads it instead of opening
  // the source's path.
  void UseOpenedSource(platform::InputFile file) { opened_.emplace(std::move(file)); }

  // A folder of the caller's (one in memory, say) to put the pictures in, in place of the image
  // folder of the file system: nothing is made, opened, locked or removed there, and the log
  // still names the image folder. `folder` must outlive Execute.
  void UseFolder(platform::PictureFolder& folder) { givenFolder_ = &folder; }

 private:
  // The picture walk over a source whose header has been read and logged: read whole, or (in an
  // update) only where its pictures lie, the rest read once the walk knows what it needs.
  void WalkPictures(SourceReader& reader, const Header& header, platform::PictureFolder& folder);
  // Loads the source and, when there is one, extracts its pictures into `folder`, which it opens.
  void LoadAndExtract(std::optional<platform::OutputFolder>& folder);
  // Opens the image folder, takes its lock and removes leftovers of killed runs.
  void PrepareFolder(std::optional<platform::OutputFolder>& folder);
  // Removes the folder when this run made it and it holds no file.
  void RemoveFolderIfMade(std::optional<platform::OutputFolder>& folder) noexcept;

  std::filesystem::path source_;
  std::filesystem::path imageFolder_;
  RunHost& host_;
  RunOptions options_;
  std::stop_token stop_;
  RunSummary summary_;
  bool madeFolder_ = false;
  std::optional<platform::InputFile> opened_;
  platform::PictureFolder* givenFolder_ = nullptr;
};

}  // namespace kelvane::extract
