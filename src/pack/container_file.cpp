#include "pack/container_file.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "extract/source_file.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::pack {

namespace fs = std::filesystem;
using platform::FormatText;
using platform::PathText;

namespace {

// How many times a file that was replaced while its lock was being taken is opened again.
constexpr int kRoundsOfReplacement = 100;
// The most a pack adds to a container: a new picture area, which 24-bit entries bound.
constexpr std::size_t kRoomForNewArea = std::size_t{1} << 24;
// What is copied of an original read in part at a time.
constexpr std::size_t kCopyBytes = std::size_t{4} << 20;

// Refuses what stands at `path` unless a new container may be put in its place.
void CheckTarget(const fs::path& path) {
  switch (platform::StandingAt(path)) {
    case platform::Standing::Link:
      throw EPackError(FormatText(kTargetIsLink, {PathText(path)}));
    case platform::Standing::Other:
      throw EPackError(FormatText(kTargetNotAFile, {PathText(path)}));
    case platform::Standing::Nothing:
    case platform::Standing::RegularFile:
      break;
  }
}

// A file that is to be replaced, open, and its lock.
struct Held {
  platform::InputFile file;
  platform::FileLock lock;
};

// Opens the file at `path` and takes its lock, as many times as another pack replaced it
// meanwhile: the file held is the one at `path`. Nothing when no regular file stands there.
std::optional<Held> OpenAndLock(const fs::path& path, bool wait, const std::stop_token& stop) {
  for (int round = 0; round < kRoundsOfReplacement; ++round) {
    std::optional<platform::InputFile> file = platform::InputFile::Open(path);
    if (!file || !file->IsRegularFile()) return std::nullopt;
    std::optional<platform::FileLock> lock =
        wait ? std::optional(platform::FileLock::Take(*file, stop))
             : platform::FileLock::TryTake(*file);
    if (!lock) throw EPackError(FormatText(kAnotherPack, {PathText(path)}));
    if (platform::IdentityAt(path) == file->Identity()) {
      return Held{std::move(*file), std::move(*lock)};
    }
  }
  throw EPackError(FormatText(kChangedMeanwhile, {PathText(path)}));
}

}  // namespace

fs::path BackupOf(const fs::path& original) {
  return platform::PathFromText(PathText(original) + "~");
}

PackFiles::PackFiles(const fs::path& original, const std::optional<Target>& target, bool wait,
                     std::stop_token stop, unsigned threads)
    : original_(original), target_(target), stop_(stop), threads_(threads) {
  if (target) {
    CheckTarget(target->path);
    if (target->inPlace && target->backup) CheckTarget(BackupOf(target->path));
    std::error_code error;
    if (!target->inPlace && fs::equivalent(target->path, original, error)) {
      throw EPackError(FormatText(kTargetIsOriginal, {PathText(target->path)}));
    }
  }
  // In place, the original is the file locked; else it is opened on its own.
  const bool inPlace = target && target->inPlace;
  std::optional<Held> replaced = target ? OpenAndLock(target->path, wait, stop) : std::nullopt;
  std::optional<platform::InputFile> other =
      inPlace ? std::nullopt : platform::InputFile::Open(original);
  platform::InputFile* const source = inPlace
                                          ? (replaced ? &replaced->file : nullptr)
                                          : (other && other->IsRegularFile() ? &*other : nullptr);
  if (source == nullptr) throw EPackError(FormatText(kNoContainer, {PathText(original)}));
  const platform::FileIdentity before = source->Identity();
  const std::int64_t statusBefore = source->StatusChanged();
  // With room for a new picture area at the end, so that NEW can be made in this buffer. A
  // large original whose NEW is begun early is read only where a pack looks: the rest is
  // copied from its file into NEW.
  if (target && !BacksUp() && threads != 1 && source->IsRegularFile() &&
      extract::ReadInParts(source->Size())) {
    extract::SourceReader reader(*source, threads, kRoomForNewArea);
    reader.ReadLayout();
    if (!reader.Whole()) part_ = WhatAPackReads(reader.Bytes(), reader.ReadHeader().marker);
    if (part_) {
      part_->read = [this](std::int64_t at, std::span<std::uint8_t> into) {
        ReadOriginal(static_cast<std::uint64_t>(at), into);
      };
      std::vector<extract::SourceRange> ranges;
      for (const auto& [from, to] : part_->held) {
        ranges.push_back({static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to - from)});
      }
      reader.ReadOnly(std::move(ranges));
    } else {
      reader.ReadAll();
    }
    bytes_ = std::move(reader).Take();
  } else {
    bytes_ = extract::ReadSourceFile(*source, kRoomForNewArea, threads);
  }
  if (source->Identity() != before) {
    throw EPackError(FormatText(kChangedMeanwhile, {PathText(original)}));
  }
  sourceIdentity_ = before;
  sourceStatusChanged_ = statusBefore;
  if (!target) return;
  // A new NEW takes the original's access, as the user's umask lets it through; a file replaced
  // keeps its own.
  access_ = replaced ? replaced->file.Access() : source->Access();
  accessWithinMade_ = !replaced;
  if (replaced) {
    standing_ = replaced->file.Identity();
    lock_.emplace(std::move(replaced->lock));
    // The leftovers of packs of this file that were killed: only ours may be in the making now.
    const std::string name = PathText(target->path.filename());
    platform::OutputFolder folder(platform::FolderOf(target->path));
    folder.RemoveLeftovers(
        [&name](std::string_view leftover) { return leftover == name || leftover == name + "~"; });
  }
  if (part_) source_.emplace(std::move(*source));
}

PackFiles::~PackFiles() {
  Abandon();
}

void PackFiles::BeginFile() {
  try {
    folder_.emplace(platform::FolderOf(target_->path));
    begun_ = folder_->CreatePending(PathText(target_->path.filename()), {});
    // Its access from the start: it holds the original's bytes while the pack is made.
    static_cast<platform::TemporaryFile&>(*begun_).SetAccess(access_, accessWithinMade_);
  } catch (...) {
    begun_.reset();
    folder_.reset();
    throw;
  }
}

void PackFiles::ReadOriginal(std::uint64_t at, std::span<std::uint8_t> into) {
  if (extract::ReadPiece(*source_, at, into) != into.size()) {
    throw EPackError(FormatText(kChangedMeanwhile, {PathText(original_)}));
  }
}

void PackFiles::WriteOriginal(std::span<const std::uint8_t> original,
                              const std::vector<std::pair<std::size_t, std::size_t>>& runs,
                              const std::stop_token& stop) {
  auto& file = static_cast<platform::TemporaryFile&>(*begun_);
  platform::ByteBuffer chunk;
  if (source_) chunk = platform::ByteBuffer::ForOverwrite(kCopyBytes);
  const std::size_t step = source_ ? kCopyBytes : platform::kPieceBytes;
  for (const auto& [from, length] : runs) {
    for (std::size_t done = 0; done < length; done += step) {
      if (stop.stop_requested() || stop_.stop_requested()) throw platform::ECancelled();
      const std::size_t piece = std::min(step, length - done);
      if (!source_) {
        file.WriteAt(original.subspan(from + done, piece), from + done);
        continue;
      }
      const std::span<std::uint8_t> bytes(chunk.data(), piece);
      ReadOriginal(from + done, bytes);
      file.WriteAt(bytes, from + done);
    }
  }
}

void PackFiles::CheckUnchanged() const {
  // Its status time too, which a program that puts the time of a change back cannot.
  if (source_ && (source_->Identity() != sourceIdentity_ ||
                  source_->StatusChanged() != sourceStatusChanged_)) {
    throw EPackError(FormatText(kChangedMeanwhile, {PathText(original_)}));
  }
}

void PackFiles::Begin(std::span<const std::uint8_t> original,
                      std::vector<std::pair<std::int64_t, std::int64_t>> changing) {
  if (!target_ || BacksUp() || begun_ || threads_ == 1) return;
  std::vector<std::pair<std::size_t, std::size_t>> runs = OutsideRuns(changing);
  changing_ = std::move(changing);
  originalSize_ = original.size();
  try {
    BeginFile();
  } catch (const platform::Exception&) {
    return;  // NEW cannot be made there: the pack says so once it has told what it refuses
  }
  static_cast<platform::TemporaryFile&>(*begun_).Reserve(originalSize_);
  const std::stop_token stop = stopWriting_.get_token();
  try {
    writing_.emplace(
        [this, original, runs = std::move(runs), stop] { WriteOriginal(original, runs, stop); });
  } catch (const std::system_error&) {
    // No thread to be had: NEW is written once it is made, after every refusal (of an original
    // read in part, what no pack changes is copied then).
    begun_.reset();
    folder_.reset();
  }
}

void PackFiles::Await() {
  if (!writing_) return;
  // Joined whatever it met: it is gone once what it threw is on its way.
  struct Gone {
    std::optional<platform::BesideThread>& writing;
    ~Gone() { writing.reset(); }
  } gone{writing_};
  writing_->Join();
}

void PackFiles::Abandon() noexcept {
  stopWriting_.request_stop();
  if (writing_) {
    try {
      writing_->Join();
    } catch (...) {
      // The pack fails for its own reason: what the writing met does not matter.
    }
    writing_.reset();
  }
  begun_.reset();  // the file begun is removed
  folder_.reset();
}

void PackFiles::Write(std::span<const std::uint8_t> container) {
  if (!target_) return;
  const fs::path& path = target_->path;
  if (part_ && !begun_) {
    // Of an original read in part, NEW is never written whole: begun now, it fails as the whole
    // write would when it cannot be made.
    BeginFile();
    WriteOriginal({}, OutsideRuns(changing_), {});
  }
  if (begun_) {
    Await();
    CheckUnchanged();
    auto& file = static_cast<platform::TemporaryFile&>(*begun_);
    if (container.size() < originalSize_) {
      // No pack makes one: of an original read in part, it cannot be written.
      if (part_) throw EPackError(FormatText(kVerifyFailed, {std::string(kDiffersHeader)}));
      Abandon();  // a container shorter than the original is written whole below
    } else {
      // The spans a pack may change and what lies past the original's end, as the pack made
      // them: the rest was the original's before it began, and the pack checked that it still is.
      for (const auto& [from, to] : changing_) {
        const auto start = static_cast<std::size_t>(from);
        file.WriteAt(container.subspan(start, static_cast<std::size_t>(to) - start), start);
      }
      if (container.size() > originalSize_) {
        file.WriteAt(container.subspan(static_cast<std::size_t>(originalSize_)), originalSize_);
      }
      file.SetAccess(access_, accessWithinMade_);
      file.Finish();
      if (platform::IdentityAt(path) != standing_) {
        throw EPackError(FormatText(kChangedMeanwhile, {PathText(path)}));
      }
      file.Commit();
      begun_.reset();
      folder_.reset();
      return;
    }
  }
  platform::OutputFolder folder(platform::FolderOf(path));
  if (target_->inPlace && target_->backup) {
    platform::WriteWhole(folder, BackupOf(path.filename()), bytes_, {access_, false, {}});
  }
  platform::WholeFileOptions options;
  options.access = access_;
  options.accessWithinMade = accessWithinMade_;
  options.beforeCommit = [&] {
    if (platform::IdentityAt(path) != standing_) {
      throw EPackError(FormatText(kChangedMeanwhile, {PathText(path)}));
    }
  };
  platform::WriteWhole(folder, path.filename(), container, options);
}

}  // namespace kelvane::pack
