// Planning the walk over a directory: what becomes of each entry, decided once, as the entry is
// read, for an extraction and for an inspection alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "extract/container.h"
#include "extract/entry_report.h"
#include "output/picture_output.h"

namespace kelvane::extract {

// What the walk does with one directory entry.
struct PlannedEntry {
  enum class Action : std::uint8_t {
    Skip,     // the entry holds no picture: the skip line
    Picture,  // its picture is made into its file
    // The entry names the same file as entry `repeats` with the same bytes (the same data
    // start, width and length): that picture's outcome is taken again, and nothing is made.
    Repeat,
    // A pixel block at the data start and width of entry `repeats`, with another length. Once
    // `repeats` is made it is known whether this entry's data holds all that the stream took:
    // then it makes the same file, a repeat; else it is made as a picture of its own.
    RepeatIfCovered,
  };
  Action action = Action::Skip;
  std::int64_t index = 0;     // its place in the directory, from 0
  std::int64_t repeats = -1;  // Repeat, RepeatIfCovered: the entry whose picture it repeats
  PictureRecord record;
};

// The file of a record that holds a picture: its name in the image folder.
std::string FileNameOf(const PictureRecord& record);

// The report of `entry` as planned: where it lies, its picture, and for an entry that holds no
// picture the skip and its reason. The caller sets what became of a picture.
EntryReport ReportOf(const PlannedEntry& entry);

// Sets in `report` what `made` says became of its picture: written, skipped for want of rows,
// or nothing to write.
void SetOutcome(EntryReport& report, const output::EncodedPicture& made);

// The report of `entry`, whose picture could not be made for `error`: a failure with the
// system's reason, or the message when there is none.
EntryReport FailureReportOf(const PlannedEntry& entry, std::exception_ptr error);

// The report of `entry`, which repeats a picture whose outcome was `outcome`: a repeat, the skip
// line again for a picture that gave no rows, or a failure for one that failed (nothing).
EntryReport RepeatReportOf(const PlannedEntry& entry,
                           std::optional<output::PictureOutcome> outcome);

// Which entries a walk takes.
class EntrySelection {
 public:
  virtual ~EntrySelection() = default;
  virtual bool Takes(std::int64_t index, const PictureRecord& record) const = 0;
};

// Reads the directory entry after entry and decides what becomes of each. For each data start
// and width it remembers the last entry made as a picture there, and what became of it once it
// is in place, so that an entry naming the same file with the same bytes is never made twice.
class EntryPlanner {
 public:
  // Throws platform::Exception when the directory does not lie inside `source` (CheckDirectory).
  // `selection`, when given, must outlive the planner: the entries it does not take are passed
  // over as if the directory did not hold them.
  EntryPlanner(const ContainerHeader& header, std::span<const std::uint8_t> source,
               const EntrySelection* selection = nullptr);

  std::int64_t Total() const { return total_; }  // directory entries in all
  bool Done() const { return next_ >= total_; }
  // The next entry the selection takes; nothing when there is none.
  std::optional<PlannedEntry> Next();

  // What the picture of `entry`, planned as a Picture, became once its turn came: its outcome
  // (nothing when it failed) and, for a pixel block, the bytes its stream took.
  void Made(const PlannedEntry& entry, std::optional<output::PictureOutcome> outcome,
            std::int64_t consumed);
  // For a Repeat or RepeatIfCovered entry whose turn has come: the outcome of the picture it
  // repeats (nothing when that failed).
  std::optional<output::PictureOutcome> OutcomeOf(const PlannedEntry& entry) const;
  // For a RepeatIfCovered entry whose turn has come: whether it repeats that picture.
  bool Covered(const PlannedEntry& entry) const;

 private:
  struct Place {
    std::int32_t length = 0;    // of the last entry planned as a picture here
    std::int64_t planned = -1;  // that entry
    std::int64_t made = -1;     // the last entry made as a picture here, once its turn came
    std::optional<output::PictureOutcome> outcome;
    std::int64_t consumed = -1;  // a pixel block's stream, when it was made
  };
  static std::uint64_t KeyOf(const PictureRecord& record);

  const ContainerHeader& header_;
  std::span<const std::uint8_t> source_;
  const EntrySelection* selection_;
  std::int64_t total_;
  std::int64_t next_ = 0;
  std::unordered_map<std::uint64_t, Place> places_;
};

// Planned entries waiting for their turn, in directory order, at most `limit` of them. The ring
// grows (by doubling) only as far as it is filled, so that millions of skipped entries cost no
// allocation each.
class EntryRing {
 public:
  explicit EntryRing(std::size_t limit);
  bool Full() const { return count_ == limit_; }
  bool Empty() const { return count_ == 0; }
  void Push(PlannedEntry entry);
  PlannedEntry Pop();

 private:
  PlannedEntry& At(std::size_t i) { return entries_[(head_ + i) % entries_.size()]; }
  void Grow();

  std::size_t limit_;
  std::vector<PlannedEntry> entries_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kelvane::extract
