#include "extract/run.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "extract/container.h"
#include "extract/image_folder.h"
#include "extract/messages.h"
#include "extract/picture_encoder.h"
#include "extract/source_file.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/text.h"
#include "platform/zlib_memory.h"

namespace kelvane::extract {

namespace {

// Inflated blocks up to this size grow freely on every worker; past it one at a time.
constexpr std::size_t kLargeBlockThreshold = std::size_t{16} << 20;
// Pictures offered to the workers ahead of the one the run waits for, per worker.
constexpr std::int64_t kJobsAheadPerWorker = 4096;

}  // namespace

unsigned WorkerCount(const RunOptions& options) {
  if (options.jobs != 0) return options.jobs;
  const unsigned threads = std::thread::hardware_concurrency();
  return threads != 0 ? threads : 1;
}

std::uint64_t OutputBudget(const RunOptions& options, std::uint64_t sourceSize) {
  if (options.maxOutputBytes) return *options.maxOutputBytes;
  return 16 * sourceSize + (std::uint64_t{1} << 30);
}

ExtractionRun::ExtractionRun(std::filesystem::path source, std::filesystem::path imageFolder,
                             RunHost& host, RunOptions options, std::stop_token stop)
    : source_(std::move(source)),
      imageFolder_(std::move(imageFolder)),
      host_(host),
      options_(std::move(options)),
      stop_(std::move(stop)) {}

std::string PictureName(std::uint8_t width, std::int32_t dataStart, std::uint8_t firstByte) {
  const char* extension = firstByte == 0x89 ? ".png" : firstByte == 0x78 ? ".zapf" : ".unkn";
  return std::to_string(width) + "-" + std::to_string(dataStart) + extension;
}

bool IsOutputName(std::string_view name) {
  const auto digits = [&name](std::size_t most) {
    std::size_t n = 0;
    while (n < name.size() && n < most && name[n] >= '0' && name[n] <= '9') ++n;
    name.remove_prefix(n);
    return n > 0;
  };
  const auto take = [&name](std::string_view part) {
    if (!name.starts_with(part)) return false;
    name.remove_prefix(part.size());
    return true;
  };
  if (!digits(3) || !take("-")) return false;
  take("-");
  if (!digits(10)) return false;
  return name == ".png" || name == ".unkn";
}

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
    if (CreateImageFolder(imageFolder_)) madeFolder_ = true;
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

// One directory entry on its way from the walk to its commit.
struct PlannedEntry {
  enum class Kind { Skip, Repeat, Picture } kind = Kind::Skip;
  PictureEncoder::Job job;  // Picture: what the encoder was offered
  // Picture: its outcome once it is committed; Repeat: the outcome of the picture it repeats.
  std::shared_ptr<std::optional<output::PictureOutcome>> outcome;
};

// How far the walk may run ahead of the commits: entries in all, whatever their kind. They wait
// in a ring that grows (by doubling) only as far as it is filled, so that millions of skipped
// entries cost no allocation each.
constexpr std::size_t kMaxEntriesAhead = 65536;

class EntryRing {
 public:
  explicit EntryRing(std::size_t limit)
      : limit_(limit), entries_(std::min<std::size_t>(64, limit)) {}
  bool Full() const { return count_ == limit_; }
  std::size_t Size() const { return count_; }
  PlannedEntry& At(std::size_t i) { return entries_[(head_ + i) % entries_.size()]; }
  void Push(PlannedEntry entry) {
    if (count_ == entries_.size()) Grow();
    At(count_) = std::move(entry);
    ++count_;
  }
  PlannedEntry Pop() {
    PlannedEntry entry = std::move(entries_[head_]);
    head_ = (head_ + 1) % entries_.size();
    --count_;
    return entry;
  }

 private:
  void Grow() {
    std::vector<PlannedEntry> grown(std::min(limit_, 2 * entries_.size()));
    for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(At(i));
    entries_ = std::move(grown);
    head_ = 0;
  }

  std::size_t limit_;
  std::vector<PlannedEntry> entries_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

void ExtractionRun::WalkPictures(std::span<const std::uint8_t> source,
                                 const ContainerHeader& header, platform::OutputFolder& folder,
                                 std::uint64_t budget) {
  const std::int64_t pictures = CheckDirectory(header, source);
  summary_.totalEntries = pictures;

  std::atomic<std::uint64_t> committed{0};
  platform::LargeBlockGate largeBlocks(kLargeBlockThreshold);
  EncodeSettings settings;
  settings.folder = &folder;
  settings.stop = stop_;
  settings.budget = budget;
  settings.committed = &committed;
  const unsigned workers = WorkerCount(options_);
  const auto makeEncoder = [&]() -> std::unique_ptr<PictureEncoder> {
    if (workers <= 1) return MakeInlineEncoder(settings);
    settings.largeBlocks = &largeBlocks;
    return MakeEncoderPool(settings, workers, kJobsAheadPerWorker * workers, options_.order);
  };
  std::unique_ptr<PictureEncoder> encoder = makeEncoder();

  // The last entry with each data start and width: an entry with the same length again names
  // the same file with the same bytes, which its commit puts (or has put) there already.
  struct Previous {
    std::int32_t length;
    std::shared_ptr<std::optional<output::PictureOutcome>> outcome;
  };
  std::map<std::pair<std::int32_t, std::uint8_t>, Previous> previous;
  EntryRing planned(static_cast<std::size_t>(
      std::clamp<std::int64_t>(pictures, 1, static_cast<std::int64_t>(kMaxEntriesAhead))));
  std::int64_t walked = 0;
  std::int64_t jobs = 0;
  std::int64_t jobsAhead = 0;
  // Plans the entries ahead of the commits, offering their pictures to the encoder.
  const auto walkAhead = [&] {
    while (walked < pictures && !planned.Full() && jobsAhead < encoder->Window()) {
      const PictureRecord record =
          ReadPictureRecord(header, source, static_cast<std::int32_t>(walked++));
      PlannedEntry entry;
      if (record.HoldsPicture(source.size())) {
        const auto start = static_cast<std::size_t>(record.dataStart);
        const auto picture = source.subspan(start, static_cast<std::size_t>(record.dataLength));
        const std::uint8_t width = source[start - 11];
        Previous& last = previous[std::make_pair(record.dataStart, width)];
        if (last.outcome && last.length == record.dataLength) {
          entry.kind = PlannedEntry::Kind::Repeat;
          entry.outcome = last.outcome;
        } else {
          entry.kind = PlannedEntry::Kind::Picture;
          entry.job = {jobs++, picture, width, PictureName(width, record.dataStart, picture[0])};
          entry.outcome = std::make_shared<std::optional<output::PictureOutcome>>();
          last = {record.dataLength, entry.outcome};
          encoder->Offer(entry.job);
          ++jobsAhead;
        }
      }
      planned.Push(std::move(entry));
    }
  };
  // A picture that failed to be written while other threads worked ahead: the disk (or the
  // memory) may be full of their work. That work is thrown away and the picture made again
  // alone, as a run on one thread would make it: only a failure then is the run's. The pictures
  // planned after it are offered again to fresh threads.
  const auto takeAgainAlone = [&](const PictureEncoder::Job& job) {
    encoder.reset();  // stops the threads and removes what they made
    const std::unique_ptr<PictureEncoder> alone = MakeInlineEncoder(settings);
    alone->Offer(job);
    output::EncodedPicture encoded = alone->Take(job.index);
    encoder = makeEncoder();
    for (std::size_t i = 0; i < planned.Size(); ++i) {
      if (planned.At(i).kind == PlannedEntry::Kind::Picture) encoder->Offer(planned.At(i).job);
    }
    return encoded;
  };

  for (std::int64_t k = 0; k < pictures; ++k) {
    if (stop_.stop_requested()) throw platform::ECancelled();
    walkAhead();
    PlannedEntry entry = planned.Pop();
    output::PictureOutcome outcome = output::PictureOutcome::NoRows;
    if (entry.kind == PlannedEntry::Kind::Repeat) {
      ++summary_.repeated;
      outcome = entry.outcome->value();  // the picture it repeats came earlier
    } else if (entry.kind == PlannedEntry::Kind::Picture) {
      --jobsAhead;
      std::optional<output::EncodedPicture> encoded;
      try {
        encoded.emplace(encoder->Take(entry.job.index));
      } catch (const platform::EStreamError&) {
        if (workers <= 1) throw;
        encoded.emplace(takeAgainAlone(entry.job));
      } catch (const platform::EOutOfMemory&) {
        if (workers <= 1) throw;
        encoded.emplace(takeAgainAlone(entry.job));
      }
      outcome = encoded->outcome;
      if (encoded->file) {
        const std::uint64_t size = encoded->file->Size();
        const std::uint64_t before = committed.load(std::memory_order_relaxed);
        if (budget != 0 && size > budget - before) throw platform::EOutputBudget(budget);
        encoded->file->Commit();
        committed.store(before + size, std::memory_order_release);
        summary_.bytesWritten = before + size;
        const std::uint8_t first = entry.job.picture[0];
        ++(first == 0x78   ? summary_.pngFromBlocks
           : first == 0x89 ? summary_.storedPng
                           : summary_.unknown);
      }
      *entry.outcome = outcome;
    }
    if (outcome == output::PictureOutcome::NoRows) {
      ++summary_.skipped;
      host_.AppendLine(kSkipLine);
    }
    summary_.entries = k + 1;
    host_.Progress(summary_.entries, pictures);
  }
}

void ExtractionRun::Execute() {
  summary_ = RunSummary{};
  madeFolder_ = options_.makeFolder && CreateImageFolder(imageFolder_);
  std::optional<platform::OutputFolder> folder;
  try {
    LoadAndExtract(folder);
  } catch (...) {
    RemoveFolderIfMade(folder);
    throw;
  }
  if (!summary_.completed) {
    RemoveFolderIfMade(folder);
    return;
  }
  folder.reset();  // the folder's lock is given back before it is opened
  host_.OpenFolder(imageFolder_);
}

void ExtractionRun::LoadAndExtract(std::optional<platform::OutputFolder>& folder) {
  const platform::ZlibMemoryCache zlibMemory;  // for the pictures made on this thread
  {
    const std::optional<platform::ByteBuffer> buffer = LoadSourceFile(source_, host_);
    if (!buffer) return;
    if (stop_.stop_requested()) throw platform::ECancelled();
    const ContainerHeader header = ReadContainerHeader(*buffer);
    PrepareFolder(folder);
    for (const std::string& line : HeaderLines(header)) host_.AppendLine(line);
    host_.AppendLine(kExtractingData);
    WalkPictures(*buffer, header, *folder, OutputBudget(options_, buffer->size()));
  }  // the source buffer is released here
  for (const std::string_view line :
       {kDone, kExtractingBitmaps, kDone, kDeletingTemporaryFiles, kDone}) {
    host_.AppendLine(line);
  }
  host_.AppendLine(std::string(kPathToImages) + platform::PathText(imageFolder_));
  summary_.completed = true;
}

}  // namespace kelvane::extract
