#include "extract/run.h"

#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract/container.h"
#include "extract/encoder_slot.h"
#include "extract/entry_planner.h"
#include "extract/image_folder.h"
#include "extract/messages.h"
#include "extract/picture_name.h"
#include "extract/reports.h"
#include "extract/run_committer.h"
#include "extract/source_file.h"
#include "extract/unchanged_pictures.h"
#include "extract/walk.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"
#include "platform/digest.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/pieces.h"
#include "platform/text.h"
#include "platform/zlib_memory.h"

namespace kelvane::extract {

unsigned WorkerCount(const RunOptions& options) {
  if (options.jobs != 0) return options.jobs;
  if (options.workers != nullptr) return options.workers->Count();
  const unsigned threads = std::thread::hardware_concurrency();
  return threads != 0 ? threads : 1;
}

std::uint64_t OutputBudget(const RunOptions& options, std::uint64_t sourceSize) {
  if (options.maxOutputBytes) return *options.maxOutputBytes;
  return 16 * sourceSize + (std::uint64_t{1} << 30);
}

// Real containers inflate to a few times their size (the sample to 12.5 times, the generated
// packs to less than 2): 64 times is room to spare, and 4 GiB more for small containers of
// flat pictures, which compress best.
std::uint64_t InflateBudget(const RunOptions& options, std::uint64_t sourceSize) {
  if (options.maxInflatedBytes) return *options.maxInflatedBytes;
  return 64 * sourceSize + (std::uint64_t{4} << 30);
}

WalkLimits::WalkLimits(const RunOptions& options, std::uint64_t sourceSize)
    : output(OutputBudget(options, sourceSize)),
      inflated(InflateBudget(options, sourceSize), platform::ByteBudget::Kind::Inflated) {}

ExtractionRun::ExtractionRun(std::filesystem::path source, std::filesystem::path imageFolder,
                             RunHost& host, RunOptions options, std::stop_token stop)
    : source_(std::move(source)),
      imageFolder_(std::move(imageFolder)),
      host_(host),
      options_(std::move(options)),
      stop_(std::move(stop)) {}

void ExtractionRun::PrepareFolder(std::optional<platform::OutputFolder>& folder) {
  // A folder that another run removed after this one made it or opened it (that run made it and
  // then failed, while this one waited for its lock) is made and opened again. A few rounds at
  // most: each one means that another run removed the folder meanwhile.
  for (int round = 0;; ++round) {
    folder.emplace(imageFolder_);
    if (options_.waitForFolder) {
      folder->Lock(stop_);
    } else if (!folder->TryLock()) {
      throw platform::EFolderError(
          platform::FormatText(platform::kFolderBusyMessage, {platform::PathText(imageFolder_)}));
    }
    if (!options_.makeFolder || (folder->Opened() && folder->StillInPlace()) || round == 8) break;
    folder.reset();
    if (platform::CreateImageFolder(imageFolder_)) madeFolder_ = true;
  }
  folder->RemoveLeftovers(&IsOutputName);
}

void ExtractionRun::RemoveFolderIfMade(std::optional<platform::OutputFolder>& folder) noexcept {
  if (!madeFolder_) return;
  try {
    if (!folder) {
      folder.emplace(imageFolder_);
      if (!folder->TryLock()) return;  // another run holds it: the folder is its now
    }
    if (folder->Locked()) folder->RemoveIfEmpty();
  } catch (...) {
    // Nothing to remove, or nothing that may be: the folder stays.
  }
}

namespace {

// A picture whose file stands already, of `bytes` bytes, and stays: nothing is made. A pixel
// block counts as having taken all its data, so that a later entry of the same start and width
// repeats it only when it holds as much.
output::EncodedPicture Kept(const PictureJob& job, std::uint64_t bytes) {
  output::EncodedPicture made;
  made.outcome = output::PictureOutcome::Written;
  made.kept = true;
  made.keptBytes = bytes;
  if (job.picture.kind == Kind::PixelBlock) {
    made.consumed = static_cast<std::int64_t>(job.picture.data.size());
  } else if (job.picture.kind == Kind::StoredPng) {
    made.height = output::StoredPngHeight(job.picture.data);
  }
  return made;
}

// A picture found as the last run left it (`before`, its report): kept, with the height and,
// when they are asked for, the digests the last run gave it.
output::EncodedPicture Unchanged(const PictureJob& job, const Entry& before, bool digests) {
  output::EncodedPicture made;
  made.outcome = output::PictureOutcome::Written;
  made.kept = true;
  made.keptBytes = before.bytes.value_or(0);
  made.height = before.height;
  if (job.picture.kind == Kind::PixelBlock) {
    made.consumed = static_cast<std::int64_t>(job.picture.data.size());
  }
  if (digests) {
    made.dataDigest = before.digests.data;
    made.fileDigest = before.digests.file;
    made.pixelsDigest = before.digests.pixels;
  }
  return made;
}

}  // namespace

void ExtractionRun::WalkPictures(SourceReader& reader, const Header& header,
                                 platform::PictureFolder& folder) {
  const std::span<const std::uint8_t> source = reader.Bytes();
  summary_.totalEntries = PictureCount(header);  // what the header says, even of no directory
  EntryPlanner planner(header, source, options_.selection);
  WalkLimits limits(options_, source.size());
  std::unordered_map<std::string, Entry> last;
  if (options_.existing == ExistingFiles::Update && options_.lastRun) {
    last = options_.lastRun(folder, planner.Total());
  }
  if (last.empty() && !reader.Whole()) ReadPictures(reader, header, planner.Total());
  // What an update or a run that keeps files decides for each picture must not hang on when
  // another picture of the same name is made: the files that stood before the run are those
  // kept, and a name that two entries give (the later one's file is the one that stays) is
  // written as ever.
  std::unordered_set<std::string> stoodBefore;
  std::unordered_set<std::string> givenTwice;
  // By the folder's manifest, the entries whose picture is as the last run left it: never made,
  // nor their data read into memory.
  std::unordered_map<std::int64_t, std::string> unchanged;
  if (options_.existing != ExistingFiles::Replace) {
    for (std::string& name : folder.Names()) stoodBefore.insert(std::move(name));
    // The heads of the pictures read into place first: each picture has the name the walk
    // gives it, whatever happens to the file meanwhile.
    if (!reader.Whole()) reader.ReadOnly(HeadRanges(reader, header, planner.Total()));
    givenTwice = NamesGivenTwice(reader, header, planner.Total());
    if (!last.empty()) {
      std::unordered_set<std::string> candidates;
      for (const std::string& name : stoodBefore) {
        if (!givenTwice.contains(name)) candidates.insert(name);
      }
      unchanged = FindUnchanged(reader, header, planner.Total(),
                                {&candidates, &last, &folder, WorkerCount(options_), stop_});
      if (!reader.Whole()) {
        reader.ReadOnly(NeededRanges(reader, header, planner.Total(), unchanged));
      }
    }
  }
  const MakePicture make = [&](const PictureJob& job, std::stop_token stop) {
    if (const auto same = unchanged.find(job.index);
        same != unchanged.end() && same->second == job.fileName) {
      return Unchanged(job, last.at(job.fileName), options_.digests);
    }
    // What stands under the picture's name is read only when it has the size of what it would
    // be compared with: never more than the run makes.
    std::optional<std::uint64_t> standing;
    if (options_.existing != ExistingFiles::Replace && stoodBefore.contains(job.fileName) &&
        (options_.existing == ExistingFiles::Keep || !givenTwice.contains(job.fileName))) {
      standing = folder.SizeOf(job.fileName);
    }
    if (standing && options_.existing == ExistingFiles::Keep) return Kept(job, *standing);
    const auto holds = [&](std::uint64_t size, const std::string& digest) {
      if (*standing != size) return false;
      const std::optional<std::vector<std::uint8_t>> bytes =
          folder.ReadExisting(job.fileName, size);
      return bytes && bytes->size() == size && platform::Sha256Text(*bytes) == digest;
    };
    std::string data;
    if (options_.digests) data = platform::Sha256Text(job.picture.data);
    output::EncodedPicture made = output::EncodePicture(
        folder, job.fileName, job.picture, {stop, &limits.output, options_.digests || standing},
        &limits.inflated);
    if (standing && made.file && holds(made.file->Size(), made.fileDigest)) {
      made.file.reset();  // the file that stands holds these bytes: it stays, untouched
      made.kept = true;
      made.keptBytes = *standing;
    }
    if (!options_.digests) {
      made.fileDigest.clear();
      made.pixelsDigest.clear();
    } else {
      // A picture that gives no file has its data's digest all the same.
      made.dataDigest = std::move(data);
      if ((made.file || made.kept) && job.picture.kind == Kind::StoredPng &&
          options_.storedPixels) {
        made.pixelsDigest = options_.storedPixels(job.picture.data, limits.inflated, stop);
      }
    }
    return made;
  };
  // A picture that stays as it stands is not worth a worker's time.
  const LightPicture light = [&](const PictureJob& job) {
    const auto same = unchanged.find(job.index);
    return (same != unchanged.end() && same->second == job.fileName) ||
           (options_.existing == ExistingFiles::Keep && stoodBefore.contains(job.fileName));
  };
  EncoderSlot encoder(make, WorkerCount(options_), options_.order, stop_, options_.workers, light);
  const bool removes = options_.removeOthers && options_.selection == nullptr;
  RunCommitter committer(host_, limits.output, summary_, planner.Total(), removes,
                         options_.keepGoing);
  const auto close = [&] {
    summary_.bytesInflated = limits.inflated.Charged();
    AddMissing(summary_, planner.MissingPassedOver());
  };
  try {
    Walk(planner, encoder, committer, limits.inflated, stop_);
  } catch (...) {
    close();
    throw;
  }
  close();
  // Only a run that found every picture where its directory says, and made each, removes what
  // it did not make: a container cut short leaves the pictures it no longer holds, and one that
  // went on past a damaged picture leaves its file as it stood.
  if (removes && summary_.missing() == 0 && summary_.failures.empty()) {
    for (const std::string& name : folder.Names()) {
      const std::optional<NamedPicture> named = ReadFileName(name);
      if (named && named->exact && !committer.Wrote(name) && folder.Remove(name)) {
        ++summary_.removed;
      }
    }
  }
}

void ExtractionRun::Execute() {
  summary_ = RunSummary{};
  // A run that makes its folder looks at its source first: one that cannot be opened is
  // "file not found!", and no folder is made for it (nor one tried in a folder that is missing).
  if (options_.makeFolder && givenFolder_ == nullptr && !opened_) {
    std::optional<platform::InputFile> file = OpenSourceFile(source_, host_);
    if (!file) return;
    opened_.emplace(std::move(*file));
  }
  madeFolder_ =
      options_.makeFolder && givenFolder_ == nullptr && platform::CreateImageFolder(imageFolder_);
  std::optional<platform::OutputFolder> folder;
  try {
    LoadAndExtract(folder);
  } catch (...) {
    RemoveFolderIfMade(folder);
    throw;
  }
  if (!summary_.completed || !summary_.failures.empty()) {
    RemoveFolderIfMade(folder);
    return;
  }
  folder.reset();  // the folder's lock is given back before it is opened
  host_.OpenFolder(imageFolder_);
}

void ExtractionRun::LoadAndExtract(std::optional<platform::OutputFolder>& folder) {
  const platform::ZlibMemoryCache zlibMemory;  // for the pictures made on this thread
  {
    std::optional<platform::InputFile> opened = std::move(opened_);
    opened_.reset();
    std::optional<platform::InputFile> file =
        opened ? std::move(opened) : OpenSourceFile(source_, host_);
    if (!file) return;
    SourceReader reader(*file, WorkerCount(options_));
    // A run reads at first only where the pictures lie, and then what it needs of them: the
    // bytes of the source that are no picture's (other resources around the container) are
    // never read into memory, nor in an update by the folder's manifest the data of the
    // pictures found unchanged. The source's digest needs it all; a small source is read
    // whole at once.
    const bool update = options_.existing == ExistingFiles::Update && options_.lastRun;
    if (!options_.digests && (update || ReadInParts(reader.Bytes().size()))) {
      reader.ReadLayout();
    } else {
      reader.ReadAll();
    }
    const std::span<const std::uint8_t> source = reader.Bytes();
    if (stop_.stop_requested()) throw platform::ECancelled();
    const Header header = reader.ReadHeader();
    CheckSelection(options_.selection, header);
    if (givenFolder_ == nullptr) PrepareFolder(folder);
    host_.ContainerRead(header, source.size());
    for (const std::string& line : HeaderLines(header)) host_.AppendLine(line);
    host_.AppendLine(kExtractingData);
    platform::PictureFolder& pictures = givenFolder_ != nullptr ? *givenFolder_ : *folder;
    if (options_.digests) {
      // The source's digest is taken beside the walk, on a thread of its own.
      platform::BesideThread digest([&] { summary_.sourceDigest = platform::Sha256Text(source); });
      WalkPictures(reader, header, pictures);
      digest.Join();
    } else {
      WalkPictures(reader, header, pictures);
    }
    if (options_.finish) options_.finish(pictures);
  }  // the source buffer is released here
  for (const std::string_view line :
       {kDone, kExtractingBitmaps, kDone, kDeletingTemporaryFiles, kDone}) {
    host_.AppendLine(line);
  }
  host_.AppendLine(std::string(kPathToImages) + platform::PathText(imageFolder_));
  summary_.completed = true;
}

}  // namespace kelvane::extract
